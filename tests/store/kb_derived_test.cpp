// Derived rows: what the list row, tags, field values and search text of a
// document hold in the states that matter (live, trashed, in conflict,
// unreadable), the search index kept in step with the list rows and rebuilt
// when its form is not current, and the reads over field values.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Documents are written through the knowledge base, and the rows derived from them are then read
// with plain SQL or through the search and field value calls. States that ordinary writes do not
// produce are made by changing tables directly, after which Reindex, updateSearchIndex,
// rebuildIndexes or reopening the file has to put the derived rows right. The search_index entry
// in local_settings steers the rebuild: with '2' the index is left alone, with '1' or no entry it
// is built again. Rows pastes its arguments into the SQL text, so they must not contain quotes.
long long Rows(KnowledgeBase& kb, const std::string& table, const std::string& column, const std::string& uuid) {
    return QueryInt(TestDb(kb), "SELECT count(*) FROM " + table + " WHERE " + column + " = '" + uuid + "'");
}

// Makes the derived rows of one document again after a test has changed its revisions by SQL. The
// old rows go and the new ones come in a single transaction, which has to be committed explicitly.
void Reindex(KnowledgeBase& kb, const std::string& uuid) {
    Transaction t(TestDb(kb));
    KnowledgeBaseTestAccess::updateIndexes(kb, uuid);
    t.commit();
}

TEST(KbDerivedTest, FieldValuesKeepTheirPositionsAndKinds) {
    DocsKb f;
    KbdDocument document = TextDocument("Felder");
    // The type name is not one of the usual ones, so the column is chosen by the JSON kind of each
    // value: 3 goes to number_value, while true and "x" go to text_value, true as "ja".
    KbdSetField(document, "Mix", "etwas-neues", {nlohmann::json(3), nlohmann::json(true), nlohmann::json("x")});
    document.tags = {{"Doppelt"}, {"Doppelt"}};
    const std::string uuid = f.create(document);

    // The IS NULL columns tell a missing value from an empty one. Each row is joined as position,
    // type, text and number, with a dash for null, so the value 3 at position 0 becomes
    // "0etwas-neues|-|3.0".
    Stmt s(TestDb(*f.kb),
           "SELECT position, type, text_value IS NULL, text_value, number_value IS NULL, number_value"
           " FROM field_values WHERE document_uuid = ? AND name_key = 'mix' ORDER BY position");
    s.bindText(1, uuid);
    std::vector<std::string> rows;
    while (s.step())
        rows.push_back(std::to_string(s.int64(0)) + s.text(1) + (s.int64(2) ? "|-" : "|" + s.text(3)) +
                       (s.int64(4) ? "|-" : "|" + s.text(5)));
    EXPECT_EQ(rows, (std::vector<std::string>{"0etwas-neues|-|3.0", "1etwas-neues|ja|-", "2etwas-neues|x|-"}));

    EXPECT_EQ(Rows(*f.kb, "document_tags", "document_uuid", uuid), 1) << "one row per distinct path";
    const std::string text =
        QueryText(TestDb(*f.kb), "SELECT text FROM search_index WHERE document_uuid = '" + uuid + "'");
    // Unlike the tag rows, the search text keeps both equal tags, each on its own line. The field
    // follows as its name and its values, with the number written 3 and not 3.0.
    EXPECT_EQ(text, "\nDoppelt\nDoppelt\nMix 3 ja x");
}

TEST(KbDerivedTest, ATrashedHeadKeepsTitleButDropsTheRest) {
    DocsKb f;
    KbdDocument document = TextDocument("Verworfen", "Text");
    document.tags = {{"Tag"}};
    SetText(document, "Status", "alt");
    AddLink(document, f.kb->databaseUuid, "0d7e6b1a-5f36-4c51-9a4b-3c3f00000123");
    const std::string uuid = f.create(document);
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(uuid), err)) << err;
    // After the deletion the head is the tombstone, and changed_at below must be its time and not
    // that of the last saved content.
    const std::string tombstone = f.head(uuid);

    Stmt s(TestDb(*f.kb), "SELECT title, author, changed_at, deleted, conflict FROM documents WHERE document_uuid = ?");
    s.bindText(1, uuid);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "Verworfen");
    EXPECT_EQ(s.text(1), "Anna");
    EXPECT_EQ(s.text(2),
              QueryText(TestDb(*f.kb), "SELECT created_at FROM revisions WHERE revision_uuid = '" + tombstone + "'"));
    EXPECT_EQ(s.int64(3), 1);
    EXPECT_EQ(s.int64(4), 0);
    for (const char* table : {"document_tags", "field_values", "search_index"})
        EXPECT_EQ(Rows(*f.kb, table, "document_uuid", uuid), 0) << table;
    // Checked apart from the loop because links names its document column source_document.
    EXPECT_EQ(Rows(*f.kb, "links", "source_document", uuid), 0);
}

TEST(KbDerivedTest, AnUnreadableBodyIsIndexedAsAnEmptyDocument) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Lesbar", "Wort"));
    KnowledgeBaseTestAccess::exec(
        *f.kb, ("UPDATE revisions SET body = '{kaputt' WHERE document_uuid = '" + uuid + "'").c_str());
    Reindex(*f.kb, uuid);
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT title FROM documents WHERE document_uuid = '" + uuid + "'"), "");
    EXPECT_TRUE(f.kb->search("Wort").empty());
    EXPECT_TRUE(f.kb->search("Lesbar").empty());

    // All revisions gone: no derived row at all.
    KnowledgeBaseTestAccess::exec(*f.kb, "PRAGMA foreign_keys = OFF");
    KnowledgeBaseTestAccess::exec(*f.kb, ("DELETE FROM revisions WHERE document_uuid = '" + uuid + "'").c_str());
    KnowledgeBaseTestAccess::exec(*f.kb, "PRAGMA foreign_keys = ON");
    Reindex(*f.kb, uuid);
    for (const char* table : {"documents", "heads", "search_index"})
        EXPECT_EQ(Rows(*f.kb, table, "document_uuid", uuid), 0) << table;
}

TEST(KbDerivedTest, SearchRowsFollowTheListRowsAndHealWhenTheyDoNot) {
    DocsKb f;
    std::vector<std::string> uuids;
    for (const char* title : {"Eins", "Zwei", "Drei"}) uuids.push_back(f.create(TextDocument(title, "gemeinsam")));
    f.save(f.head(uuids[1]), TextDocument("Zwei", "gemeinsam geändert"));
    // Counts search rows that have no list row with both the same rowid and the same document, so
    // 0 means the two tables run in step.
    const char* const mismatched =
        "SELECT count(*) FROM search_index s WHERE NOT EXISTS"
        " (SELECT 1 FROM documents d WHERE d.rowid = s.rowid AND d.document_uuid = s.document_uuid)";
    EXPECT_EQ(QueryInt(TestDb(*f.kb), mismatched), 0);
    // The old connection is closed before the file is opened again, so the setting is read back
    // from the file.
    f.kb.reset();
    f.kb = OpenKb(f.path, f.owner);
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT value FROM local_settings WHERE key = 'search_index'"), "2");

    // An index whose rows do not follow the list rows (built elsewhere):
    // updates still replace the right text, and the next open rebuilds it.
    KnowledgeBaseTestAccess::exec(*f.kb,
                                  "DELETE FROM search_index;"
                                  "INSERT INTO search_index (rowid, document_uuid, title, text)"
                                  " SELECT 1000 - rowid, document_uuid, title, 'gemeinsam' FROM documents;");
    // The text of list row 1, for example, now sits at rowid 999. Replacing it by the list row's
    // rowid would miss it and leave two search rows for the document.
    f.save(f.head(uuids[0]), TextDocument("Eins", "anders"));
    EXPECT_EQ(Rows(*f.kb, "search_index", "document_uuid", uuids[0]), 1);
    EXPECT_EQ(Titles(f.kb->search("gemeinsam")), (std::vector<std::string>{"Drei", "Zwei"}));
    EXPECT_EQ(Titles(f.kb->search("anders")), std::vector<std::string>{"Eins"});
    // The save that met the mismatch has removed the mark, and its absence is what makes the next
    // open rebuild the index.
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM local_settings WHERE key = 'search_index'"), 0);

    f.kb.reset();
    f.kb = OpenKb(f.path, f.owner);
    EXPECT_EQ(QueryInt(TestDb(*f.kb), mismatched), 0);
    // Opened once more to show that the rebuilt index and its mark were stored and are accepted as
    // current.
    f.kb.reset();
    f.kb = OpenKb(f.path, f.owner);
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT value FROM local_settings WHERE key = 'search_index'"), "2");
    EXPECT_EQ(Titles(f.kb->search("gemeinsam")), (std::vector<std::string>{"Drei", "Zwei"}));
}

TEST(KbDerivedTest, TheSearchIndexIsRebuiltOnlyWhenItsFormIsOld) {
    DocsKb f;
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT value FROM local_settings WHERE key = 'search_index'"), "2")
        << "a new file's empty index is current, so its first open rebuilds nothing";
    f.create(TextDocument("Notiz", "Inhalt"));
    // Deleting by SQL leaves the mark at '2', so the index is empty but still counts as current.
    KnowledgeBaseTestAccess::exec(*f.kb, "DELETE FROM search_index;");
    f.kb->updateSearchIndex();
    EXPECT_TRUE(f.kb->search("Inhalt").empty()) << "a current index is left alone, even when stale";

    KnowledgeBaseTestAccess::exec(*f.kb, "UPDATE local_settings SET value = '1' WHERE key = 'search_index'");
    f.kb->updateSearchIndex();
    EXPECT_EQ(Titles(f.kb->search("Inhalt")), std::vector<std::string>{"Notiz"});
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT value FROM local_settings WHERE key = 'search_index'"), "2");

    // A full rebuild reproduces every derived row.
    const std::string before = QueryText(TestDb(*f.kb),
                                         "SELECT group_concat(document_uuid || revision_uuid || title)"
                                         " FROM documents");
    std::string err;
    ASSERT_TRUE(f.kb->rebuildIndexes(err)) << err;
    // The concatenation has no ORDER BY, which does no harm here because the table holds a single
    // document.
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT group_concat(document_uuid || revision_uuid || title) FROM documents"),
              before);
    EXPECT_EQ(Titles(f.kb->search("Inhalt")), std::vector<std::string>{"Notiz"});
}

TEST(KbDerivedTest, FieldValueReadsForViewsAndFormRules) {
    DocsKb f;
    // Makes a document with a form name, a number and a status. The three calls below vary the
    // case and one letter of the form name to show which of them count as the same form.
    auto ticket = [&](const std::string& form, double number, const std::string& status) {
        KbdDocument document = TextDocument("T");
        SetText(document, "$Form", form);
        KbdSetField(document, "Nummer", "number", {nlohmann::json(number)});
        SetText(document, "Status", status);
        return f.create(document);
    };
    const std::string first = ticket("Ticket", 3, "offen");
    const std::string second = ticket("ticket", 3, "offen");
    const std::string third = ticket("Tïcket", 1.5, "Zu");

    // The field name matches without regard to case, and the 3 held by two documents is listed
    // once.
    EXPECT_EQ(f.kb->fieldValueTexts("NUMMER"), (std::vector<std::string>{"1.5", "3.0"}));
    // By bytes "Zu" would come before "offen", so this order shows that sorting ignores case.
    EXPECT_EQ(f.kb->fieldValueTexts("status"), (std::vector<std::string>{"offen", "Zu"}));

    std::map<std::string, std::map<std::string, std::string>> values;
    std::map<std::string, std::string> created;
    ASSERT_TRUE(f.kb->formFieldValues({"TICKET"}, values, created));
    EXPECT_EQ(values.size(), 2u) << "ASCII letters fold, ï does not";
    // The outer key is the document, the inner one the field name in lower case. The number reads
    // "3" here, whereas fieldValueTexts gives "3.0".
    EXPECT_EQ(values[first]["nummer"], "3");
    EXPECT_EQ(values[second]["status"], "offen");
    EXPECT_EQ(created[first], f.kb->documentCreatedAt(first));

    std::map<std::string, std::map<std::string, KbFieldTexts>> all;
    ASSERT_TRUE(f.kb->allFieldValues(all));
    EXPECT_EQ(all[third]["nummer"].type, "number");
    EXPECT_EQ(all[third]["nummer"].texts, std::vector<std::string>{"1.5"});
    // No document sets this field. It is added to the result as a datetime holding the creation
    // time, so callers can treat it like any other field.
    EXPECT_EQ(all[third]["$created"].type, "datetime");
    EXPECT_EQ(all[third]["$created"].texts, std::vector<std::string>{f.kb->documentCreatedAt(third)});
}

}  // namespace
