// Speed of the KBD reader and writer on large documents, and of view
// evaluation over many documents' field texts, each against the floor of the
// same work in the same run: the bare JSON library parsing and writing the
// same text, and a plain map lookup with bytewise compares and sort.
#include "kbd/fields.h"
#include "kbd/kbd.h"
#include "kbd/view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

KbdRun TextRun(const std::string& text, bool bold) {
    KbdRun r;
    r.text = text;
    r.bold = bold;
    return r;
}

// Each run is four words drawn from the list, and every third run from the first is bold: with 5
// runs, runs 0 and 3. The generator comes by reference, so successive calls go on through one
// sequence and give different paragraphs.
KbdBlock Paragraph(std::mt19937& rng, int runs) {
    static const char* words[] = {"Knoten", "Replik", "Dokument", "Ansicht",  "Maske",    "über",      "Änderung",
                                  "und",    "der",    "Tabelle",  "Konflikt", "Signatur", "Schlüssel", "Feld"};
    KbdBlock b;
    for (int i = 0; i < runs; ++i) {
        std::string text;
        // The 14 is the length of the word list counted by hand; it must change with the list,
        // since a larger number would read past its end.
        for (int w = 0; w < 4; ++w) text += std::string(words[rng() % 14]) + " ";
        b.runs.push_back(TextRun(text, i % 3 == 0));
    }
    return b;
}

// A document of about `bytes` bytes of KBD text with the usual mix of blocks,
// made once per size.
const std::string& DocumentText(size_t bytes) {
    // An empty entry means the size has not been made yet. The nodes of a std::map stay where they
    // are when others are added, so a returned reference remains good after a call for another
    // size.
    static std::map<size_t, std::string> made;
    std::string& text = made[bytes];
    if (!text.empty()) return text;
    // A fixed seed gives the same text for a size in every run, so figures from different runs
    // compare.
    std::mt19937 rng(42);
    KbdDocument doc;
    doc.title = "Messdokument";
    doc.tags = {{"Projekt", "Tavri"}, {"Messung"}};
    for (int i = 0; i < 20; ++i)
        doc.fields.push_back({"Feld" + std::to_string(100 + i), "text", {"Wert " + std::to_string(i)}, nullptr});
    // The size is estimated by adding up the blocks, because writing the whole document after each
    // one would make the work grow with the square of its length. It starts from the document
    // without a body.
    size_t estimate = KbdWrite(doc).size();
    for (int i = 0; estimate < bytes; ++i) {
        KbdBlock b;
        // The order of the tests decides the mix: of every 100 blocks 10 are headings, 5 lists (1,
        // 21, 41, 61, 81), 2 tables (2 and 52) and the other 83 paragraphs of five runs.
        if (i % 10 == 0) {
            b = Paragraph(rng, 1);
            b.kind = KbdBlock::Heading;
            b.level = 2;
        } else if (i % 20 == 1) {
            b.kind = KbdBlock::List;
            for (int j = 0; j < 3; ++j) b.items.push_back({{Paragraph(rng, 2)}, nullptr});
        } else if (i % 50 == 2) {
            b.kind = KbdBlock::Table;
            b.header_rows = 1;
            for (int r = 0; r < 3; ++r) {
                KbdTableRow row;
                for (int c = 0; c < 3; ++c) row.cells.push_back({{Paragraph(rng, 1)}, nullptr});
                b.rows.push_back(std::move(row));
            }
        } else {
            b = Paragraph(rng, 5);
        }
        // One more byte per block stands for the separator between array elements. The loop ends
        // with the first block that brings the estimate to `bytes`, so the text can come out
        // slightly larger.
        estimate += KbdBlockToJson(b).dump().size() + 1;
        doc.body.push_back(std::move(b));
    }
    text = KbdWrite(doc);
    return text;
}

// Times KbdRead+KbdWrite and, in the same iteration, the bare library's
// parse+dump of the same text; reports both rates and their ratio.
void BM_KbdReadWrite(benchmark::State& state) {
    // The argument counts millions of bytes, so 16 asks for 16,000,000. The text is made before
    // the loop and stays out of the timing.
    const std::string& text = DocumentText(size_t(state.range(0)) * 1000000);
    double kbdSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        nlohmann::json value = nlohmann::json::parse(text);
        std::string dumped = value.dump();
        benchmark::DoNotOptimize(dumped);
        auto t1 = Clock::now();
        KbdDocument doc;
        std::string err;
        if (!KbdRead(text, doc, err)) state.SkipWithError(err.c_str());
        std::string written = KbdWrite(doc);
        benchmark::DoNotOptimize(written);
        // All the results live until the end of the iteration, so freeing them falls into neither
        // interval.
        auto t2 = Clock::now();
        // The text came from KbdWrite, so reading it and writing it again must give the same
        // bytes. The compare stands after t2 and is not timed.
        if (written != text) state.SkipWithError("round trip changed the text");
        floorSeconds += std::chrono::duration<double>(t1 - t0).count();
        kbdSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    // The seconds are sums over all iterations, so the bytes must be too: 16 MB in 10 iterations
    // count as 160 MB.
    const double mb = double(text.size()) * double(state.iterations()) / 1e6;
    state.counters["text_MB"] = double(text.size()) / 1e6;
    state.counters["kbd_MB/s"] = mb / kbdSeconds;
    state.counters["floor_MB/s"] = mb / floorSeconds;
    // A ratio of times, not of rates: 2 means KBD takes twice as long as the bare library.
    state.counters["kbd/floor"] = kbdSeconds / floorSeconds;
}
BENCHMARK(BM_KbdReadWrite)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading and writing apart, to see where the time goes.
void BM_KbdRead(benchmark::State& state) {
    const std::string& text = DocumentText(size_t(state.range(0)) * 1000000);
    for (auto _ : state) {
        // A new document per iteration, so building and freeing it is part of the measured time.
        KbdDocument doc;
        std::string err;
        benchmark::DoNotOptimize(KbdRead(text, doc, err));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_KbdRead)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_JsonParseFloor(benchmark::State& state) {
    const std::string& text = DocumentText(size_t(state.range(0)) * 1000000);
    // Parses the same cached text as BM_KbdRead, so the two byte rates compare directly.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonParseFloor)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_KbdWrite(benchmark::State& state) {
    const std::string& text = DocumentText(size_t(state.range(0)) * 1000000);
    KbdDocument doc;
    std::string err;
    // Read once ahead of the loop, which leaves the writing alone to be timed.
    KbdRead(text, doc, err);
    for (auto _ : state) benchmark::DoNotOptimize(KbdWrite(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_KbdWrite)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_JsonDumpFloor(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(DocumentText(size_t(state.range(0)) * 1000000));
    size_t size = 0;
    for (auto _ : state) {
        std::string s = value.dump();
        // The rate counts the bytes dump() produced, taken from its own output.
        size = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_JsonDumpFloor)->Arg(16)->Unit(benchmark::kMillisecond);

// The field texts of n documents as the main window hands them to a view.
std::vector<KbFieldTextMap> FieldTexts(size_t n) {
    std::mt19937 rng(7);
    // "offen" and "Offen" differ in case alone, which a bytewise compare treats as two values.
    static const char* statuses[] = {"offen", "erledigt", "in Arbeit", "Offen"};
    std::vector<KbFieldTextMap> docs(n);
    for (size_t i = 0; i < n; ++i) {
        KbFieldTextMap& m = docs[i];
        m["$form"] = {"text", {i % 3 ? "Ticket" : "Notiz"}};
        m["status"] = {"text", {statuses[rng() % 4]}};
        m["$title"] = {"text", {"Dokument " + std::to_string(rng() % 100000)}};
        // Months run from 10 to 12 and days from 10 to 27, so each has two digits without padding
        // and every date exists.
        m["fällig"] = {"date", {"2026-" + std::to_string(10 + rng() % 3) + "-" + std::to_string(10 + rng() % 18)}};
        m["$changed"] = {"datetime", {"2026-01-01T10:00:00.000Z"}};
        m["$created"] = {"datetime", {"2025-12-01T10:00:00.000Z"}};
        m["nummer"] = {"number", {std::to_string(rng() % 1000)}};
        m["$size"] = {"number", {std::to_string(rng() % 100000)}};
    }
    return docs;
}

// Selection by the template's condition, then the rows sorted by the sorted
// column; against the floor of the same work with exact lookups and bytewise
// compares only.
void BM_ViewEvaluation(benchmark::State& state) {
    const std::vector<KbFieldTextMap> docs = FieldTexts(size_t(state.range(0)));
    KbView view;
    std::string error;
    if (!KbViewParse(KbViewTemplate("Offen"), view, error)) state.SkipWithError(error.c_str());
    double viewSeconds = 0, floorSeconds = 0;
    size_t selected = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // The rows are pointers into `docs`, so no text is copied and `docs` must stay unchanged
        // while they are in use.
        std::vector<const std::string*> floorRows;
        for (const KbFieldTextMap& d : docs) {
            auto form = d.find("$form");
            auto status = d.find("status");
            // A missing status counts as not done. Of 100,000 documents 66,666 are tickets, and
            // about three quarters of those pass, some 50,000 rows.
            if (form != d.end() && form->second.texts[0] == "Ticket" &&
                (status == d.end() || status->second.texts[0] != "erledigt"))
                floorRows.push_back(&d.find("$title")->second.texts[0]);
        }
        std::sort(floorRows.begin(), floorRows.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        benchmark::DoNotOptimize(floorRows.data());
        auto t1 = Clock::now();
        std::vector<const std::string*> rows;
        for (const KbFieldTextMap& d : docs) {
            if (!KbViewSelects(view, d)) continue;
            const KbFieldTexts* title = KbViewField(d, view.columns[0].field);
            // A document without the column's field still keeps its row, as a null pointer that
            // the sort below treats as empty text.
            rows.push_back(title && !title->texts.empty() ? &title->texts[0] : nullptr);
        }
        static const std::string none;
        std::sort(rows.begin(), rows.end(), [](const std::string* a, const std::string* b) {
            // Equal texts must give false both ways, as std::sort demands a strict order; hence <
            // 0 and not <= 0.
            return KbViewCompare(a ? *a : none, b ? *b : none) < 0;
        });
        benchmark::DoNotOptimize(rows.data());
        auto t2 = Clock::now();
        selected = rows.size();
        floorSeconds += std::chrono::duration<double>(t1 - t0).count();
        viewSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["selected"] = double(selected);
    // Counts every document examined, not just the selected ones.
    state.counters["docs/s"] = double(docs.size()) * double(state.iterations()) / viewSeconds;
    state.counters["view/floor"] = viewSeconds / floorSeconds;
}
BENCHMARK(BM_ViewEvaluation)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
