// Properties over many seeded random inputs (the libFuzzer targets rt_*_fuzz
// check the same on inputs of their own): random operation sequences keep the
// model's invariants and undo and redo give back the recorded states; cluster
// stepping stays in bounds and agrees in both directions; random JSON never
// makes the KBD conversion throw.
#include "kbd/kbd.h"
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

#include <random>

using nlohmann::json;

namespace {

TEST(Properties, RandomOperationSequences) {
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        // The standard fixes this generator's output for a given seed, so the seed in a failure
        // message is enough to repeat the case.
        std::mt19937 rng(seed);
        // These bytes are the script for one operation sequence: RtRunProperties derives its
        // operations from them, the same way for the same bytes.
        std::vector<uint8_t> bytes(3000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        const std::string err = RtRunProperties(bytes.data(), bytes.size());
        // An empty string means that every property held; otherwise the text says what failed. The
        // first failing seed ends the test.
        ASSERT_EQ(err, "") << "seed " << seed;
    }
}

TEST(Properties, Stepping) {
    // Each piece is complete UTF-8 by itself, so a string made only of pieces is valid in whatever
    // order they come. Several are meant to join with a neighbour, so clusters form across the
    // pieces.
    static const char* const pieces[] = {
        "a",
        " ",
        ",",
        "\xC3\xA9",
        "e\xCC\x81",
        "\xE2\x80\x8D",
        "\xF0\x9F\x91\xA9",
        "\xF0\x9F\x8F\xBD",
        "\xEF\xB8\x8F",
        "\xE2\x80\x93",
        "\xEF\xBF\xBC",
        "\xF0\x9F\x87\xA9",
        "\xE3\x80\x80",
        "_",
        "\xCC\x81",
        "\xF3\xA0\x84\x80",
    };
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        std::mt19937 rng(seed);
        std::string valid, any;
        // From 0 to 23 pieces, so the empty string is among the inputs.
        const size_t n = rng() % 24;
        for (size_t i = 0; i < n; ++i) {
            valid += pieces[rng() % std::size(pieces)];
            any +=
                rng() % 3 ? std::string(pieces[rng() % std::size(pieces)]) : std::string(1, static_cast<char>(rng()));
        }
        // Checks the premise of the next assertion: a piece that is not valid would make the first
        // string just another broken one.
        ASSERT_TRUE(RtIsValidUtf8(valid));
        ASSERT_EQ(RtCheckStepping(valid), "") << "seed " << seed;
        ASSERT_EQ(RtCheckStepping(any), "") << "seed " << seed;
    }
}

// Random values shaped like KBD blocks and runs, with broken members and
// bytes that are not UTF-8 among them.
class JsonMaker {
public:
    explicit JsonMaker(uint32_t seed) : rng_(seed) {}

    // Members are added without regard to the type, so code with items or a heading with rows can
    // occur. The depth falls by one for each level of items or rows and both stop at 0, which
    // bounds the recursion.
    json block(int depth) {
        static const char* const types[] = {"paragraph", "heading",    "list",  "code",  "separator",
                                            "image",     "attachment", "table", "chart", ""};
        json b = json::object();
        // The argument of pick has to equal the number of entries in the table, here 10, or the
        // index could run past its end.
        b["type"] = types[pick(10)];
        if (pick(4)) b["runs"] = runs();
        if (pick(3) == 0) b["level"] = static_cast<int>(pick(5));
        if (pick(2)) b["ordered"] = pick(2) == 1;
        if (depth > 0 && pick(2)) {
            json items = json::array();
            for (uint32_t i = pick(3); i > 0; --i) items.push_back(json{{"blocks", blocks(depth - 1)}});
            // An item whose blocks are a number instead of an array, to reach the handling of a
            // member with the wrong type.
            if (pick(5) == 0) items.push_back(json{{"blocks", 3}});
            b["items"] = items;
        }
        if (depth > 0 && pick(4) == 0) {
            json cells = json::array();
            for (uint32_t i = pick(3); i > 0; --i) cells.push_back(json{{"blocks", blocks(depth - 1)}});
            // At most one row, with none to two cells; their blocks come from the same generator
            // one level further down.
            b["rows"] = json::array({json{{"cells", cells}}});
        }
        media(b);
        if (pick(3) == 0) b["text"] = text();
        if (pick(4) == 0) b["language"] = text();
        if (pick(4) == 0) b[text()] = text();
        // One block in ten is replaced by a bare string, so entries of a body are not always
        // objects.
        if (pick(10) == 0) return text();
        return b;
    }

private:
    // Gives 0 to n-1, and n must not be 0. Used as a condition, pick(n) is true in about n-1 of n
    // cases, and pick(n) == 0 in about one of n.
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    // Joins none to three pieces, so empty text and empty member names occur. Two of the pieces
    // are bytes that cannot appear in UTF-8.
    std::string text() {
        static const char* const pieces[] = {"a",  "\xC3\xBC",     "\xFF", "\xC0",
                                             "\n", "\xEF\xBF\xBC", "x y",  "\xE2\x80\x8D"};
        std::string s;
        for (uint32_t i = pick(4); i > 0; --i) s += pieces[pick(8)];
        return s;
    }

    // Adds media members to half of the objects, whatever their type. Width and size can be
    // slightly negative: width runs from -5 to 1994, size from -10 to 99989.
    void media(json& o) {
        if (pick(2)) return;
        // One blob in four is arbitrary text, so the blob member is often, but not always, of the
        // proper form.
        o["blob"] = pick(4) ? "sha256:" + std::string(64, 'c') : text();
        o["filename"] = text();
        o["mime_type"] = "image/png";
        if (pick(2)) o["width"] = static_cast<int>(pick(2000)) - 5;
        if (pick(2)) o["height"] = static_cast<int>(pick(2000));
        if (pick(2)) o["size"] = static_cast<int>(pick(100000)) - 10;
    }

    json runs() {
        static const char* const types[] = {"text", "link", "documentlink", "linebreak", "image", "attachment", "x"};
        json a = json::array();
        for (uint32_t i = pick(5); i > 0; --i) {
            json r = json::object();
            r["type"] = types[pick(7)];
            r["text"] = text();
            // About one in three of these flags is the number 1 instead of a boolean.
            if (pick(2)) r["bold"] = pick(3) ? json(true) : json(1);
            if (pick(3) == 0) r["url"] = text();
            if (pick(3) == 0) {
                r["database"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
                r["document"] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
            }
            if (pick(3) == 0) r[text()] = text();
            media(r);
            // About one run in twelve becomes a bare string in place of an object.
            a.push_back(pick(12) ? r : json(text()));
        }
        return a;
    }

    json blocks(int depth) {
        json a = json::array();
        for (uint32_t i = pick(3); i > 0; --i) a.push_back(block(depth));
        return a;
    }

    std::mt19937 rng_;
};

TEST(Properties, RandomJsonNeverThrows) {
    int read = 0;  // bodies the KBD reader accepted: the second trip is checked on these
    for (uint32_t seed = 1; seed <= 800; ++seed) {
        JsonMaker maker(seed);
        json body = json::array();
        for (int i = 0; i < 4; ++i) body.push_back(maker.block(3));
        // Checks the value as built, with the broken bytes still in its strings; the text below no
        // longer has them.
        ASSERT_EQ(RtCheckKbdValue(body), "") << "seed " << seed;
        const std::string text = R"({"format":"KBD","version":1,"title":"","body":)" +
                                 body.dump(-1, ' ', false, json::error_handler_t::replace) + "}";
        ASSERT_EQ(RtCheckKbdText(text), "") << "seed " << seed << "\n" << text;
        // Half of the text is cut-off JSON, so this call exercises the path on which reading
        // fails.
        ASSERT_EQ(RtCheckKbdText(text.substr(0, text.size() / 2)), "") << "seed " << seed;
        KbdDocument doc;
        std::string err;
        if (KbdRead(text, doc, err)) ++read;
    }
    // Guards against a test that checks next to nothing: if the generator drifted towards bodies
    // the reader rejects, the round trip would hardly be exercised. More than half of the 800 must
    // be accepted.
    EXPECT_GT(read, 400);
}

}  // namespace
