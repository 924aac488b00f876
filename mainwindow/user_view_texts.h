// The texts a user view's list sorts its rows by when the user sorts by a
// column header, by row id: for a document row the raw texts of its columns,
// for a category row its text alone. Held flat (one run of bytes, one table
// per kind of row id), so that a fill of 100k rows allocates nothing per row
// and the next fill drops them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mainwindow/window_ids.h"

class UserViewRowTexts {
public:
    void clear() {
        documentRows_.clear();
        categoryRows_.clear();
        rows_.clear();
        starts_.clear();
        bytes_.clear();
    }

    // Starts the texts of a row, replacing those it had; add() appends them.
    void start(int rowId) {
        if (rowId < 0) return;
        std::vector<uint32_t>& table = rowId >= kFirstGroupingRow ? categoryRows_ : documentRows_;
        const size_t at = static_cast<size_t>(rowId >= kFirstGroupingRow ? rowId - kFirstGroupingRow : rowId);
        if (at >= table.size()) table.resize(at + 1 + table.size() / 2, 0);
        rows_.push_back(static_cast<uint32_t>(starts_.size()));
        table[at] = static_cast<uint32_t>(rows_.size());
    }
    void add(std::string_view text) {
        starts_.push_back(bytes_.size());
        bytes_.append(text);
    }

    // The row's text of that column; false when the row has none there.
    bool find(int rowId, int column, std::string_view& text) const {
        if (rowId < 0 || column < 0) return false;
        const std::vector<uint32_t>& table = rowId >= kFirstGroupingRow ? categoryRows_ : documentRows_;
        const size_t at = static_cast<size_t>(rowId >= kFirstGroupingRow ? rowId - kFirstGroupingRow : rowId);
        if (at >= table.size() || table[at] == 0) return false;
        const size_t row = table[at] - 1;
        const size_t first = rows_[row];
        const size_t end = row + 1 < rows_.size() ? rows_[row + 1] : starts_.size();
        const size_t index = first + static_cast<size_t>(column);
        if (index >= end) return false;
        const size_t to = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
        text = std::string_view(bytes_).substr(starts_[index], to - starts_[index]);
        return true;
    }

private:
    std::vector<uint32_t> documentRows_;  // by row id: its row + 1, 0 for none
    std::vector<uint32_t> categoryRows_;  // by row id less kFirstGroupingRow
    std::vector<uint32_t> rows_;          // per row: its first text
    std::vector<size_t> starts_;          // per text: where its bytes start
    std::string bytes_;
};
