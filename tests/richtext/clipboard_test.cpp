// Copying ranges, pasting fragments, plain text in and out.
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

namespace {

// Checks copying a range into a fragment document, pasting a fragment, and converting to and from
// plain text. Copy and paste are compared as whole documents, so kinds, list levels and extra
// members are covered along with the text. The helper gives a block list levels and an extra
// member that a copy has to keep. Paste and plain-text insert return the caret position behind
// what they inserted.
RtBlock WithListAndExtra(RtBlock b) {
    b.listLevels = {false, true};
    b.extra = "{\"k\":1}";
    return b;
}

TEST(Clipboard, Copy) {
    const RtDocument d =
        Doc({WithListAndExtra(Heading({Text("Kopf")}, 2)), WithListAndExtra(Para({Text("Absatz")})), ObjectBlock("O")});
    // The ends are given in reverse and must be ordered first. Kopf from 2 gives pf, and Absatz up
    // to 3 gives Abs.
    EXPECT_EQ(d.copy({1, 3}, {0, 2}),
              Doc({WithListAndExtra(Heading({Text("pf")}, 2)), WithListAndExtra(Para({Text("Abs")}))}));
    // An empty range in a text block still copies an empty block with its attributes; on an object
    // it gives a default document.
    EXPECT_EQ(d.copy({1, 2}, {1, 2}), Doc({WithListAndExtra(Para({}))}));
    EXPECT_EQ(d.copy({2, 0}, {2, 0}), RtDocument());
    EXPECT_EQ(d.copy({1, 6}, {2, 1}), Doc({WithListAndExtra(Para({})), ObjectBlock("O")}));
    RtDocument code = Doc({CodeBlock("abcdef")});
    EXPECT_EQ(code.copy({0, 1}, {0, 3}), Doc({CodeBlock("bc")}));
}

TEST(Clipboard, Paste) {
    RtDocument heading = Doc({Heading({Text("Kopf")}, 2)});
    // A single-block fragment flows into the target, which keeps its own kind: Ko, X, pf, with the
    // caret at 3.
    EXPECT_EQ(heading.paste({0, 2}, Doc({Para({Text("X", true)})})), (RtPos{0, 3}));
    EXPECT_EQ(heading, Doc({Heading({Text("Ko"), Text("X", true), Text("pf")}, 2)}));

    RtDocument p = Doc({Para({Text("abcd")}, {true})});
    const RtDocument fragment = Doc({Heading({Text("H")}, 1), Para({Text("M")}), Para({Text("L")})});
    // The first fragment block joins the left half and the last joins the right half, both keeping
    // the target's kind and list; only the middle block stays as it was.
    EXPECT_EQ(p.paste({0, 2}, fragment), (RtPos{2, 1}));
    EXPECT_EQ(p, Doc({Para({Text("abH")}, {true}), Para({Text("M")}), Para({Text("Lcd")}, {true})}));

    RtDocument object = Doc({Para({Text("abcd")})});
    // An object cannot merge with text, so the paragraph splits around it and the caret goes to
    // the start of cd.
    EXPECT_EQ(object.paste({0, 2}, Doc({ObjectBlock("O")})), (RtPos{2, 0}));
    EXPECT_EQ(object, Doc({Para({Text("ab")}), ObjectBlock("O"), Para({Text("cd")})}));

    RtDocument code = Doc({CodeBlock("ab")});
    // Code holds only plain text, so the inline object is pasted as its label.
    EXPECT_EQ(code.paste({0, 1}, Doc({Para({Text("x"), Obj("L")})})), (RtPos{0, 3}));
    EXPECT_EQ(code.block(0).codeText, "axLb");

    RtDocument intoObject = Doc({ObjectBlock("O")});
    EXPECT_EQ(intoObject.paste({0, 1}, Doc({Para({Text("x")})})), (RtPos{1, 1}));
    EXPECT_EQ(intoObject, Doc({ObjectBlock("O"), Para({Text("x")})}));

    RtDocument none = Doc({Para({Text("x")})});
    RtDocument empty;
    empty.blocks.clear();
    EXPECT_EQ(none.paste({0, 1}, empty), (RtPos{0, 1}));
    // Source and target are the same document here, so the fragment must not change while it is
    // being pasted.
    EXPECT_EQ(none.paste({0, 1}, none), (RtPos{0, 2}));
    EXPECT_EQ(none, Doc({Para({Text("xx")})}));
}

TEST(Clipboard, InsertPlainText) {
    RtStyle link;
    link.url = "https://x.example/";
    link.bold = true;
    RtDocument d = Doc({Para({Text("ab")})});
    // Text with line breaks keeps bold but drops the link, while the single-line insert further
    // down keeps it. CR LF counts as one break, giving three blocks.
    EXPECT_EQ(d.insertPlainText({0, 1}, "1\r\n2\r\n3", link), (RtPos{2, 1}));
    EXPECT_EQ(d,
              Doc({Para({Text("a"), Text("1", true)}), Para({Text("2", true)}), Para({Text("3", true), Text("b")})}));

    RtDocument code = Doc({CodeBlock("")});
    EXPECT_EQ(code.insertPlainText({0, 0}, "1\r\n2", link), (RtPos{0, 3}));
    EXPECT_EQ(code.block(0).codeText, "1\n2");

    RtDocument single = Doc({Para({Text("ab")})});
    single.insertPlainText({0, 2}, "c", link);
    EXPECT_EQ(single.block(0).runs[1].style.url, link.url);

    RtBlock item = Heading({Text("ab")}, 2);
    item.listLevels = {true};
    RtDocument lf = Doc({item});
    // The block after the break inherits the heading level and the list.
    EXPECT_EQ(lf.insertPlainText({0, 2}, "\n", {}), (RtPos{1, 0}));
    RtBlock tail = Heading({}, 2);
    tail.listLevels = {true};
    EXPECT_EQ(lf, Doc({item, tail}));
}

TEST(Clipboard, PlainText) {
    const RtDocument d = Doc({Para({Text("eins"), Obj("Bild")}), Separator(), Para({Text("zwei\ndrei")}),
                              ObjectBlock("Tabelle"), CodeBlock("code")});
    EXPECT_EQ(d.plainText({0, 0}, {2, 9}), "einsBild\n----\nzwei\ndrei");
    // An inline object takes three offsets, so 7 is the end of the first block (4 + 3). Only the
    // break is selected, not the separator's dashes.
    EXPECT_EQ(d.plainText({0, 7}, {1, 0}), "\n");
    // Reversed ends again; the newline inside a paragraph counts as one offset, so offset 2 starts
    // at ei.
    EXPECT_EQ(d.plainText({4, 2}, {2, 2}), "ei\ndrei\nTabelle\nco");
    EXPECT_EQ(d.plainText({3, 1}, {3, 0}), "Tabelle");
    EXPECT_EQ(d.plainText({3, 1}, {4, 0}), "\n");
}

}  // namespace
