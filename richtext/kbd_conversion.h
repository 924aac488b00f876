// Rich text to and from stored KBD bodies. A body's list tree becomes list
// levels on flat blocks; what the model does not edit (images, attachments,
// tables, unknown blocks and runs) travels as compact JSON text in object
// blocks and object runs, so that the way back restores it unchanged.
//
// Compact JSON text: no white space, object members in byte order of their
// keys, non-ASCII as UTF-8, bytes that are not UTF-8 written as U+FFFD; a
// text that does not parse counts as absent. Nothing here throws, and no
// input nests the conversion deeper than kRtMaxListLevels lists.
#pragma once

#include "kbd/kbd.h"
#include "richtext/rich_text.h"

#include <string>
#include <vector>

struct RtMedia {
    std::string object;  // the object text exactly as in the document
    KbdBlock block;      // it parsed: an image or attachment block
};

RtDocument RtFromKbd(const std::vector<KbdBlock>& body);
std::vector<KbdBlock> RtToKbd(const RtDocument& document);

// The object text and the display label of a block the model keeps opaque.
std::string RtObjectFor(const KbdBlock& block);
std::string RtObjectLabel(const KbdBlock& block);

// Images and attachments in document order, each blob and file name once.
std::vector<RtMedia> RtMediaOf(const RtDocument& document);
// True, with block filled, when the text is an image or attachment block.
bool RtObjectMedia(const std::string& objectText, KbdBlock& block);

// The steps of the two conversions, for their tests.
std::vector<RtRun> RunsFromKbd(const std::vector<KbdRun>& runs);
void BlocksFromKbd(const std::vector<KbdBlock>& blocks, const std::vector<bool>& levels, bool inItem, bool& itemUsed,
                   std::vector<RtBlock>& out);
KbdBlock BlockToKbd(const RtBlock& block);
std::vector<KbdRun> RunToKbd(const std::vector<RtRun>& runs);
std::vector<KbdBlock> BlocksToKbd(const RtDocument& document, size_t& index, size_t depth);
