// The canonical bytes over which every replicated record is signed: a fixed
// tag, the kind, the database, the record UUID and the fields, each item
// length-prefixed so that no shift of a boundary yields the same bytes.
#pragma once

#include <string>
#include <vector>

// Appends one item: 4-byte big-endian length (low 32 bits of the size), then the bytes.
void AppendSigningField(std::string& out, const std::string& item);

// Items "Tavri-Record-1", kind, databaseUuid (empty for records of no
// database), recordUuid, then each field in the caller's order.
std::string KbSigningBytes(const std::string& kind, const std::string& databaseUuid, const std::string& recordUuid,
                           const std::vector<std::string>& fields);

// An unordered list as one field: the decimal count, then the elements sorted
// bytewise (duplicates kept). Takes its own copy to sort.
std::string KbEncodeList(std::vector<std::string> list);
