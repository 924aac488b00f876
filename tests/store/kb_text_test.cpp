// The texts of document rows: on both sides of the 38 bytes they hold inside
// they read back, end in a NUL, copy, move and take a part of themselves;
// they compare, join, print and hash as the std::string of the same text.
#include "store/kb_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

TEST(KbText, ReadsBackOnBothSidesOfWhatFitsInside) {
    const std::string lengths[] = {"",
                                   "a",
                                   std::string(KbText::kInside, 'x'),
                                   std::string(KbText::kInside + 1, 'y'),
                                   "6384ffb3-7320-440c-8e9f-aa31feb9c5e5",
                                   std::string("mit\0Null", 8),
                                   std::string(300, 'z')};
    for (const std::string& text : lengths) {
        SCOPED_TRACE(text.size());
        KbText made(text);
        EXPECT_EQ(made.size(), text.size());
        EXPECT_EQ(std::string(made), text);
        EXPECT_EQ(made.c_str()[text.size()], '\0');
        KbText copy = made;
        EXPECT_EQ(copy, made);
        KbText moved = std::move(copy);
        EXPECT_EQ(moved, made);
        EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty
        EXPECT_EQ(copy.c_str()[0], '\0');
        copy = moved;
        EXPECT_EQ(copy.view(), text);
        moved = std::move(copy);
        EXPECT_EQ(moved.view(), text);
        // Over texts of the other kind, and a part of itself.
        for (const std::string& other : lengths) {
            KbText target(other);
            target = made;
            EXPECT_EQ(target.view(), text);
            target = KbText(other);
            EXPECT_EQ(target.view(), other);
        }
        KbText self(text);
        self = self.view().substr(text.empty() ? 0 : 1);
        EXPECT_EQ(self.view(), text.empty() ? "" : text.substr(1));
        self += "!";
        EXPECT_EQ(self.view(), (text.empty() ? "" : text.substr(1)) + "!");
        self.clear();
        EXPECT_TRUE(self.empty());
    }
}

TEST(KbText, ComparesJoinsPrintsAndHashesAsItsString) {
    const KbText a("Angebot 2024"), b(std::string(50, 'b'));
    const std::string sa = "Angebot 2024", sb(50, 'b');
    EXPECT_TRUE(a == sa && sa == a && a == "Angebot 2024" && "Angebot 2024" == a);
    EXPECT_TRUE(a == std::string_view(sa) && a != b && a != sb && b == sb);
    EXPECT_EQ(a < b, sa < sb);
    EXPECT_EQ(b < sa, sb < sa);
    EXPECT_EQ("Angebot" < a, std::string("Angebot") < sa);
    EXPECT_EQ(a.compare("Angebot 2025"), sa.compare("Angebot 2025"));
    EXPECT_EQ(a + b, sa + sb);
    EXPECT_EQ("[" + a + "]", "[" + sa + "]");
    EXPECT_EQ(sb + a, sb + sa);
    EXPECT_EQ(a + ' ', sa + ' ');
    EXPECT_EQ(a.substr(8), "2024");
    EXPECT_EQ(a.find("2024"), sa.find("2024"));
    EXPECT_EQ(a.rfind('e'), sa.rfind('e'));
    std::ostringstream printed;
    printed << a << "|" << b;
    EXPECT_EQ(printed.str(), sa + "|" + sb);
    EXPECT_EQ(nlohmann::json(a), nlohmann::json(sa));
    EXPECT_TRUE(nlohmann::json(sa) == a);
    EXPECT_FALSE(nlohmann::json(1) == a);
    EXPECT_EQ(std::hash<KbText>()(b), std::hash<std::string>()(sb));
    const std::unordered_set<std::string> known{sa};
    EXPECT_EQ(known.count(a), 1u);
}

}  // namespace
