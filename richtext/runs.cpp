// Run lists: the canonical form (normalisation) and the split, copy, erase
// and insert primitives through which every change to a paragraph's runs
// goes. Offsets are bytes of the concatenated run texts; an object run counts
// its three bytes and is never split, merged or dropped.
#include "richtext/rich_text_internal.h"

// Keeps run lists canonical and edits them by byte offset. SplitRunsAt turns an offset into a run
// index, cutting a text run where needed, and the copy, erase and insert functions then work on
// whole runs between such indices. Erasing and inserting finish with RtNormalize, which removes
// the traces of those cuts; copying does not, so its caller normalises the result where that
// matters.
void RtNormalize(std::vector<RtRun>& runs) {
    std::vector<RtRun> out;
    out.reserve(runs.size());
    for (RtRun& r : runs) {
        if (r.isObject()) {
            out.push_back(std::move(r));
            continue;
        }
        if (r.text.empty()) continue;
        if (!out.empty() && !out.back().isObject() && out.back().style == r.style) {
            out.back().text += r.text;
            continue;
        }
        out.push_back(std::move(r));
    }
    runs = std::move(out);
}

// Splitting "abcde" at 2 leaves "ab" and "cde" and returns 1. An offset on a run border cuts
// nothing, one inside an object run gives the index after that run, and one past the end gives the
// run count.
size_t SplitRunsAt(std::vector<RtRun>& runs, size_t offset) {
    if (runs.empty() || offset == 0) return 0;
    size_t s = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const size_t e = s + runs[i].text.size();
        if (offset < e) {
            if (offset == s) return i;
            if (!runs[i].isObject()) {
                RtRun tail = runs[i];
                tail.text = runs[i].text.substr(offset - s);
                runs[i].text.resize(offset - s);
                runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            }
            return i + 1;
        }
        if (offset == e) return i + 1;
        s = e;
    }
    return runs.size();
}

std::vector<RtRun> CopyRuns(std::vector<RtRun>& runs, size_t from, size_t to) {
    SplitRunsAt(runs, to);
    const size_t i = SplitRunsAt(runs, from);
    // The split at from may have added a run, so the index of to is looked up afresh. For "abcdef"
    // from 2 to 4 the list becomes "ab", "cd", "ef", with i = 1 and j = 2.
    const size_t j = SplitRunsAt(runs, to);
    if (j <= i) return {};
    return std::vector<RtRun>(runs.begin() + static_cast<std::ptrdiff_t>(i),
                              runs.begin() + static_cast<std::ptrdiff_t>(j));
}

void EraseRuns(std::vector<RtRun>& runs, size_t from, size_t to) {
    SplitRunsAt(runs, to);
    const size_t i = SplitRunsAt(runs, from);
    const size_t j = SplitRunsAt(runs, to);
    if (j > i) runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
    RtNormalize(runs);
}

void InsertRuns(std::vector<RtRun>& runs, size_t offset, const std::vector<RtRun>& inserted) {
    const size_t i = SplitRunsAt(runs, offset);
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i), inserted.begin(), inserted.end());
    RtNormalize(runs);
}

// A label may differ in length from the object's text, so run offsets do not apply to the result.
std::string RunsPlainText(const std::vector<RtRun>& runs) {
    std::string out;
    for (const RtRun& r : runs) out += r.isObject() ? r.label : r.text;
    return out;
}

size_t RunsLength(const std::vector<RtRun>& runs) {
    size_t n = 0;
    for (const RtRun& r : runs) n += r.text.size();
    return n;
}

std::vector<RtRun> BlockRuns(const RtBlock& block) {
    if (block.kind == RtBlock::Code) {
        std::vector<RtRun> runs;
        runs.push_back(RtRun{block.codeText, {}, {}, {}});
        // Empty code leaves no run at all, as normalising drops it.
        RtNormalize(runs);
        return runs;
    }
    if (block.isAtomic()) return {};
    return block.runs;
}
