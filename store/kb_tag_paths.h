// The tag paths of a document row, read as the std::vector of paths they
// were made of. The rows of a long list mostly carry the same few sets of
// paths: a set is held once and shared by the rows that carry it, so a list
// of 100k rows holds a few thousand sets instead of an allocation or three
// per row. Unchanging once made; copies share the set.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KbTagPaths {
public:
    using Paths = std::vector<std::vector<std::string>>;

    KbTagPaths() = default;
    KbTagPaths(Paths paths) {  // NOLINT: reads as the vector it stands for
        if (!paths.empty()) paths_ = std::make_shared<const Paths>(std::move(paths));
    }
    KbTagPaths(std::initializer_list<std::vector<std::string>> paths) : KbTagPaths(Paths(paths)) {}
    // A set made elsewhere, shared as it is (null for none).
    explicit KbTagPaths(std::shared_ptr<const Paths> shared) : paths_(std::move(shared)) {
        if (paths_ && paths_->empty()) paths_.reset();
    }

    const Paths& paths() const { return paths_ ? *paths_ : None(); }
    operator const Paths&() const { return paths(); }  // NOLINT: as above
    Paths::const_iterator begin() const { return paths().begin(); }
    Paths::const_iterator end() const { return paths().end(); }
    size_t size() const { return paths_ ? paths_->size() : 0; }
    bool empty() const { return !paths_; }
    const std::vector<std::string>& operator[](size_t at) const { return (*paths_)[at]; }

    friend bool operator==(const KbTagPaths& a, const KbTagPaths& b) {
        return a.paths_ == b.paths_ || a.paths() == b.paths();
    }
    friend bool operator==(const KbTagPaths& a, const Paths& b) { return a.paths() == b; }

private:
    static const Paths& None() {
        static const Paths none;
        return none;
    }
    std::shared_ptr<const Paths> paths_;  // null: no paths
};
