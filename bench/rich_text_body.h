// The rich-text benchmarks' document: a body of about 10k paragraphs (1.5 MB
// of KBD text) with mixed styles, links, nested lists, images, attachments
// and tables, made once from a fixed seed.
#pragma once

#include "kbd/kbd.h"

#include <random>
#include <string>

namespace bench_body {

// Builds the text from the bottom up: Run makes one styled run, Paragraph joins one or two of them
// and sometimes an image, and BodyText arranges the paragraphs into blocks and passes the document
// to KbdWrite. One generator goes by reference through these steps, so an added, removed or moved
// draw changes the content that follows. Images and attachments share one blob id. BodyText keeps
// its result, so later calls return the same string.
inline const std::string kBlob = "sha256:" + std::string(64, 'e');

// The low four bits of style combine freely: 1 bold, 2 italic, 4 underline, 8 link, so 11 (8 + 2 +
// 1) gives a bold italic link.
inline KbdRun Run(const std::string& text, int style) {
    KbdRun r;
    r.text = text;
    r.bold = style & 1;
    r.italic = style & 2;
    r.underline = style & 4;
    if (style & 8) {
        r.kind = KbdRun::Link;
        r.url = "https://t.example/";
    }
    return r;
}

inline KbdBlock Paragraph(std::mt19937& rng) {
    static const char* words[] = {"Knoten", "Replik", "Dokument", "Ansicht",  "Maske",    "über",      "Änderung",
                                  "und",    "der",    "Tabelle",  "Konflikt", "Signatur", "Schlüssel", "Feld"};
    KbdBlock b;
    const int runs = rng() % 3 == 0 ? 2 : 1;
    for (int i = 0; i < runs; ++i) {
        std::string text = std::string(words[rng() % 14]) + " " + words[rng() % 14];
        if (i == 0 && runs == 2) text += " ";
        // The first of two runs stays plain and draws no style; a single or second run draws 0 to
        // 15.
        b.runs.push_back(Run(text, i == 0 && runs == 2 ? 0 : static_cast<int>(rng() % 16)));
    }
    if (rng() % 10 == 0) {
        KbdRun image;
        image.kind = KbdRun::Image;
        image.blob = kBlob;
        image.filename = "bild.png";
        image.mime_type = "image/png";
        b.runs.push_back(image);
    }
    return b;
}

// The body's text, made once: about 10k paragraphs.
inline const std::string& BodyText() {
    static std::string text;
    if (!text.empty()) return text;
    std::mt19937 rng(19);
    KbdDocument doc;
    doc.title = "Messdokument";
    // Each pass appends one top-level block, so i is that block's index. Paragraphs nested in
    // lists and table cells bring the total above 10,000. The remainders tested below never
    // coincide, so no case hides another.
    for (int i = 0; doc.body.size() < 9500; ++i) {
        if (i % 40 == 1) {
            KbdBlock list;
            list.kind = KbdBlock::List;
            // Lists fall at 1, 41, 81 and so on: 1 and 81 are ordered, 41 is not.
            list.ordered = i % 80 == 1;
            for (int j = 0; j < 3; ++j) {
                KbdListItem item;
                item.blocks.push_back(Paragraph(rng));
                if (j == 1) {
                    KbdBlock inner;
                    inner.kind = KbdBlock::List;
                    inner.ordered = true;
                    for (int k = 0; k < 2; ++k) inner.items.push_back({{Paragraph(rng)}, nullptr});
                    item.blocks.push_back(std::move(inner));
                }
                list.items.push_back(std::move(item));
            }
            doc.body.push_back(std::move(list));
        } else if (i % 100 == 2) {
            KbdBlock table;
            table.kind = KbdBlock::Table;
            for (int r = 0; r < 3; ++r) {
                KbdTableRow row;
                for (int c = 0; c < 2; ++c) row.cells.push_back({{Paragraph(rng)}, nullptr});
                table.rows.push_back(std::move(row));
            }
            doc.body.push_back(std::move(table));
        } else if (i % 100 == 3) {
            KbdBlock attachment;
            attachment.kind = KbdBlock::Attachment;
            attachment.blob = kBlob;
            attachment.filename = "bericht.pdf";
            attachment.mime_type = "application/pdf";
            attachment.size = 123456;
            doc.body.push_back(std::move(attachment));
        } else if (i % 25 == 4) {
            KbdBlock heading = Paragraph(rng);
            heading.kind = KbdBlock::Heading;
            heading.level = 2;
            doc.body.push_back(std::move(heading));
        } else {
            doc.body.push_back(Paragraph(rng));
        }
    }
    text = KbdWrite(doc);
    return text;
}

}  // namespace bench_body
