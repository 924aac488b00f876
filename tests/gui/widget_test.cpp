// The widget base: value texts under a German global locale, name search,
// hit tests, parts and deferred destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>

#include "tests/gui/test_app_support.h"

namespace {

// A global locale that writes and reads numbers with a decimal comma, as a
// German desktop does; value texts must not follow it.
struct CommaNumpunct : std::numpunct<char> {
    // With the grouping below, a stream following this locale would write 1234567.5 as
    // "1.234.567,5", so a value text that follows it differs in both signs.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class GermanLocale : public ::testing::Test {
protected:
    // The locale takes ownership of the new facet, so nothing here deletes it. The previous global
    // locale is kept for TearDown; without that, later tests in the same process would run with
    // the decimal comma.
    void SetUp() override { saved = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct)); }
    void TearDown() override { std::locale::global(saved); }
    std::locale saved;
};

TEST_F(GermanLocale, BooleanTexts) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {{"1", true, true},       {"true", true, true},   {"0", true, false},
                 {"false", true, false},  {"True", false, false}, {"yes", false, false},
                 {"true ", false, false}, {"", false, false},     {" 1", false, false}};
    for (const Case& c : cases) {
        // It starts as the opposite of the expected value, so an accepted text must really write:
        // for "1" it starts false and has to become true.
        bool out = !c.value;  // a refused text must leave it alone
        bool before = out;
        EXPECT_EQ(GuiObject::parseValue(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : before) << c.text;
    }
}

TEST_F(GermanLocale, NumberTexts) {
    // A leading space is accepted and a trailing one refused. "2,5" and "1.000,5" must fail as a
    // whole, not be read up to the comma as 2 or 1.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{" 2.5", true, 2.5}, {"2.5", true, 2.5},   {"1e3", true, 1000}, {"-7", true, -7},
                 {"2.5 ", false, 0},  {"", false, 0},       {"0x10", false, 0},  {"abc", false, 0},
                 {"2,5", false, 0},   {"1.000,5", false, 0}};
    for (const Case& c : cases) {
        // No case yields 99, so finding it afterwards proves that a refused text wrote nothing.
        double out = 99;
        EXPECT_EQ(GuiObject::parseValue(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 99) << c.text;
    }
}

TEST_F(GermanLocale, FormattedNumbers) {
    // The texts carry at most 15 significant digits: 2 to the power of 60 is 1152921504606846976
    // and ends up as 1.15292150460685e+18. Trailing zeros are dropped, and minus zero keeps its
    // sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.1, "0.1"},
                 {1.0 / 3.0, "0.333333333333333"},
                 {100, "100"},
                 {1e20, "1e+20"},
                 {std::ldexp(1.0, 60), "1.15292150460685e+18"},
                 {-0.0, "-0"},
                 {0.00001, "1e-05"},
                 {1234567.5, "1234567.5"}};
    for (const Case& c : cases) EXPECT_EQ(GuiObject::formatValue(c.value), c.text);
}

class Parted : public TestWidget {
public:
    using TestWidget::TestWidget;
    // The rectangle is written only for the known part and starts one pixel inside the widget, so
    // a widget at 5 reports its knob at 6.
    bool partRect(const std::string& part, SDL_Rect& r) const override {
        if (part != "knob") return false;
        r = SDL_Rect{x + 1, y + 1, 3, 3};
        return true;
    }
};

TEST(WidgetBase, NamesPartsAndHitRectangles) {
    TestWidget plain(1, 10, 20, 30, 40);
    EXPECT_EQ(plain.findByName(""), nullptr);  // an empty name finds nothing, not even the unnamed
    plain.name = "probe";
    EXPECT_EQ(plain.findByName("probe"), &plain);
    EXPECT_EQ(plain.findByName("Probe"), nullptr);

    EXPECT_EQ(plain.objectAt(10, 20), &plain);
    // The last pixel inside: 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59.
    EXPECT_EQ(plain.objectAt(39, 59), &plain);
    EXPECT_EQ(plain.objectAt(40, 30), nullptr);  // half-open on the right
    EXPECT_EQ(plain.objectAt(20, 60), nullptr);  // and at the bottom

    GuiObject* object = nullptr;
    SDL_Rect r{};
    EXPECT_FALSE(plain.findPart("knob", object, r));
    Parted parted(2, 5, 5, 10, 10);
    ASSERT_TRUE(parted.findPart("knob", object, r));
    EXPECT_EQ(object, &parted);
    EXPECT_EQ(r.x, 6);
    EXPECT_FALSE(parted.findPart("other", object, r));
}

TEST(WidgetBase, RequestDestroyNeedsAWindowAndQueuesOnce) {
    GuiTestEnvironment();
    GuiTestApp app;
    // This one lives on the stack and belongs to no window, while the child below is allocated
    // with new and handed to the root.
    TestWidget loose(1, 0, 0, 5, 5);
    loose.requestDestroy();  // never attached: nothing happens
    GuiWindow* root = app.main->root;
    EXPECT_TRUE(root->destroyQueue.empty());
    auto* child = static_cast<TestWidget*>(root->addChild(new TestWidget(2, 0, 0, 5, 5)));
    child->requestDestroy();
    child->requestDestroy();
    EXPECT_EQ(root->destroyQueue.size(), 1u);
    // The requests only filled the queue; this call takes the child out of the root.
    root->processDestroyQueue();
    EXPECT_TRUE(root->children.empty());
}

}  // namespace
