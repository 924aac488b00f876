// Small builders for rich-text fixtures, and the property checks shared by the
// seeded property tests and the libFuzzer targets (no test framework here).
#pragma once

#include "richtext/history.h"
#include "richtext/rich_text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

extern const std::string kObj;  // U+FFFC

RtRun Text(const std::string& text, bool bold = false);
RtRun Link(const std::string& text, const std::string& url, bool bold = false);
RtRun Obj(const std::string& label, const std::string& object = "{\"x\":1}");
RtBlock Para(std::vector<RtRun> runs, std::vector<bool> levels = {});
RtBlock Heading(std::vector<RtRun> runs, int level = 1);
RtBlock CodeBlock(const std::string& text);
RtBlock Separator();
RtBlock ObjectBlock(const std::string& label, const std::string& object = "{\"x\":1}");
RtDocument Doc(std::vector<RtBlock> blocks);

// A readable form of a document for failure messages.
std::string Describe(const RtDocument& document);

// The model's invariants; the empty text when all hold, else what broke.
std::string CheckInvariants(const RtDocument& document);

// Reads bytes as a stream of choices; past the end every choice is 0.
class RtChoices {
public:
    RtChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint32_t next(uint32_t bound);  // 0 .. bound - 1
    std::string bytes(size_t maxLength);

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Applies one random operation of the text, formatting and clipboard sets at
// random (also stale and out-of-range) positions, recording it in history
// when it changed the document. Returns what went wrong, or the empty text.
std::string RtRandomStep(RtChoices& in, RtDocument& document, RtPos& caret, RtPos& anchor, RtHistory& history,
                         std::string& log);

// Runs steps until the choices end, checking invariants after each and then
// every undo and redo against the recorded states. The empty text on success.
std::string RtRunProperties(const uint8_t* data, size_t size);

// Cluster and word stepping over any bytes stays in bounds and moves unless at
// an end; over valid UTF-8, stepping forward from 0 and backward from the end
// visit the same offsets. The empty text when all hold.
std::string RtCheckStepping(const std::string& bytes);
bool RtIsValidUtf8(const std::string& bytes);

// A JSON value (one block or an array of blocks) through KbdBlockFromJson,
// RtFromKbd, RtToKbd and KbdWrite: nothing throws, the model's invariants
// hold, the written body is readable, and a second trip changes nothing.
std::string RtCheckKbdValue(const nlohmann::json& value);
// The same for a text, parsed without exceptions, and also read as a whole
// KBD document and handed to RtObjectMedia.
std::string RtCheckKbdText(const std::string& text);
