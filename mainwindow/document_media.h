// The images and attachments of a body wherever they sit: in the text,
// inline in a paragraph, in list items and in table cells. The editor keeps
// a table as one object of its own, so what it lists of its objects misses
// the images and attachments inside it.
#pragma once

#include <string>
#include <vector>

#include "kbd/kbd.h"
#include "richtext/kbd_conversion.h"

// Image and attachment blocks of a stored body in document order, each blob
// and file name once; an inline image or attachment as a block of its kind.
std::vector<KbdBlock> MediaBlocksOf(const std::vector<KbdBlock>& body);

// One image or attachment of an editor's text: its object text (one of its
// own for one inside a table) and the object of the text that holds it.
struct ListedMedium {
    RtMedia medium;
    std::string heldBy;
};

// The editor's images and attachments, those inside its tables and other
// objects after the object holding them, each blob and file name once.
std::vector<ListedMedium> ListedMediaOf(const RtDocument& document);
