// The field values of every document read flat for views: each document's
// fields with their values in position order, numbers as texts, the
// creation time of every live document in place of a stored one, the same
// table from rows that an older file left out of order, and the values of a
// few documents as the read of all gives them.
#include "kbd/view_values.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

KbdField Field(const std::string& name, const std::string& type, std::vector<nlohmann::json> values) {
    KbdField field;
    field.name = name;
    field.type = type;
    field.values = std::move(values);
    return field;
}

// A document's fields as "key type: text, text" lines, in key order.
std::vector<std::string> Lines(const KbFieldValueTable& table, const std::string& uuid) {
    size_t document = 0;
    if (!table.documentOf(uuid, document)) return {"none"};
    std::vector<std::string> out;
    for (const auto& [key, texts] : table.textMap(document)) {
        std::string line = key + " " + texts.type + ":";
        for (size_t i = 0; i < texts.texts.size(); ++i) line += (i ? ", " : " ") + texts.texts[i];
        out.push_back(line);
    }
    return out;
}

TEST(KbViewValuesTest, EveryDocumentsFieldsWithTheirValuesInOrder) {
    DocsKb f;
    KbdDocument mixed = TextDocument("Gemischt");
    mixed.fields = {Field("Status", "text", {"a", "b", "c"}), Field("Menge", "number", {3, 2.5}),
                    Field("$Created", "text", {"gespeichert"})};
    const std::string first = f.create(mixed);
    const std::string bare = f.create(TextDocument("Ohne Felder"));
    KbdDocument gone = TextDocument("Weg");
    SetText(gone, "Status", "alt");
    const std::string deleted = f.create(gone);
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(deleted), err)) << err;
    // A later revision keeps the first creation time.
    KbdDocument again = mixed;
    again.title = "Gemischt 2";
    f.save(f.head(first), again);

    KbFieldValueTable table;
    ASSERT_TRUE(f.kb->allFieldValues(table));
    const std::string created = f.kb->documentCreatedAt(first);
    EXPECT_EQ(Lines(table, first), (std::vector<std::string>{"$created datetime: " + created, "menge number: 3, 2.5",
                                                             "status text: a, b, c"}));
    EXPECT_EQ(Lines(table, bare), std::vector<std::string>{"$created datetime: " + f.kb->documentCreatedAt(bare)});
    EXPECT_EQ(Lines(table, deleted), std::vector<std::string>{"none"}) << "a trashed document has no values";
    EXPECT_EQ(table.documents.size(), 2u);

    // The map of the same values by document.
    std::map<std::string, std::map<std::string, KbFieldTexts>> byDocument;
    ASSERT_TRUE(f.kb->allFieldValues(byDocument));
    EXPECT_EQ(byDocument.size(), 2u);
    EXPECT_EQ(byDocument[first]["status"].texts, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(KbViewValuesTest, RowsOutOfOrderGiveTheSameTable) {
    DocsKb f;
    KbdDocument one = TextDocument("Eins");
    one.fields = {Field("A", "text", {"1", "2"}), Field("B", "text", {"x"})};
    KbdDocument two = TextDocument("Zwei");
    two.fields = {Field("A", "text", {"3"})};
    const std::string first = f.create(one);
    const std::string second = f.create(two);
    KbFieldValueTable written;
    ASSERT_TRUE(f.kb->allFieldValues(written));

    // The same rows again, a document's values apart and positions backwards.
    sqlite3* db = TestDb(*f.kb);
    Stmt copy(db,
              "CREATE TEMP TABLE kept AS SELECT document_uuid, name, name_key, position, type, text_value,"
              " number_value FROM field_values ORDER BY position DESC, document_uuid = ?, name_key");
    copy.bindText(1, first);
    copy.run();
    Stmt drop(db, "DELETE FROM field_values");
    drop.run();
    Stmt back(db, "INSERT INTO field_values SELECT * FROM kept ORDER BY rowid");
    back.run();
    KbFieldValueTable mixed;
    ASSERT_TRUE(f.kb->allFieldValues(mixed));
    for (const std::string& uuid : {first, second}) EXPECT_EQ(Lines(mixed, uuid), Lines(written, uuid)) << uuid;
    EXPECT_EQ(Lines(mixed, first), (std::vector<std::string>{"$created datetime: " + f.kb->documentCreatedAt(first),
                                                             "a text: 1, 2", "b text: x"}));
}

TEST(KbViewValuesTest, SomeDocumentsAsTheReadOfAllGivesThem) {
    DocsKb f;
    KbdDocument one = TextDocument("Eins");
    one.fields = {Field("Status", "text", {"offen", "zu"}), Field("Menge", "number", {4})};
    const std::string first = f.create(one);
    const std::string bare = f.create(TextDocument("Ohne Felder"));
    KbdDocument gone = TextDocument("Weg");
    SetText(gone, "Status", "alt");
    const std::string deleted = f.create(gone);
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(deleted), err)) << err;
    const std::string other = f.create(TextDocument("Andere"));
    KbFieldValueTable all, some;
    ASSERT_TRUE(f.kb->allFieldValues(all));
    ASSERT_TRUE(f.kb->fieldValuesOf({first, bare, deleted, "unbekannt"}, some));
    for (const std::string& uuid : {first, bare, deleted}) EXPECT_EQ(Lines(some, uuid), Lines(all, uuid)) << uuid;
    EXPECT_EQ(Lines(some, other), std::vector<std::string>{"none"}) << "not asked for";
    EXPECT_EQ(some.documents.size(), 2u);
    ASSERT_TRUE(f.kb->fieldValuesOf({}, some));
    EXPECT_TRUE(some.documents.empty());
}

}  // namespace
