#!/usr/bin/env python3
"""Documents as a knowledge base holds them, for the benchmarks that would
otherwise measure only their own small shapes.

The shape: bodies of 3 KB in the median (log-normal, 200 bytes to 100 KB) in
German words, with headings, paragraphs of text runs with every mark, web
links, links to other documents of the same knowledge base (57 % of the
documents), line breaks, lists nested up to three levels, tables with a
header row and alignment, code, separators; fields of every type (text,
number as integer and fraction, date, datetime, bool, names); tags in 80 %
of the documents; every document in a folder of a tree of 25 areas with 10
topics each (one in twenty in a second one); and one image or attachment per
100 documents, of 64 KiB in the median (up to 1 MiB), shown in its
document's body.

Usage as a module: manifest(n) gives the manifest and the blob files' bytes;
write(n, folder) writes "m.json" and the blob files into the folder. As a
program:
  bench/realistic.py N FOLDER      writes the manifest of N documents there
"""
import hashlib
import json
import os
import random
import sys
import uuid

WORDS = ("Angebot Rechnung Termin Besprechung Projekt Kunde Lieferung Auftrag Planung Bericht Frist Entwurf "
         "Notiz Vertrag Anfrage Wartung Abnahme Budget Team Ergebnis Dach Fenster Fassade Heizung Leitung "
         "Material Baustelle Statik Gutachten Prüfung Freigabe Änderung Nachtrag Zeichnung Maß Stück Preis "
         "Rabatt Zahlung Mahnung Lager Bestand Bestellung Versand Übergabe Protokoll Mangel Gewährleistung "
         "Kosten Stunde Woche Monat Quartal Ziel Risiko Maßnahme Verantwortung Abstimmung Rückfrage Zusage "
         "und oder mit für den die das nach vor über unter bei zum zur noch bereits wieder").split()
LANGUAGES = ("python", "sql", "json", "bash", None)
IDENTITIES = [str(uuid.UUID(int=random.Random(i).getrandbits(128), version=4)) for i in range(12)]


def sentence(rng, lo=6, hi=24):
    words = [rng.choice(WORDS) for _ in range(rng.randint(lo, hi))]
    words[0] = words[0].capitalize()
    return " ".join(words) + rng.choice((". ", ". ", ". ", "? ", "! "))


def runs(rng, target, uuids, with_link):
    """Text runs of about target characters with marks, links and breaks."""
    out = []
    length = 0
    while length < target:
        r = {"type": "text", "text": sentence(rng)}
        roll = rng.random()
        if roll < 0.08:
            r["bold"] = True
        elif roll < 0.13:
            r["italic"] = True
        elif roll < 0.15:
            r["underline"] = True
        elif roll < 0.17:
            r = {"type": "text", "text": rng.choice(WORDS).lower() + "_" + str(rng.randrange(100)), "code": True}
        elif roll < 0.21:
            r = {"type": "link", "text": rng.choice(WORDS), "url": f"https://example.org/{rng.choice(WORDS)}"}
        elif roll < 0.23:
            out.append({"type": "linebreak"})
        out.append(r)
        length += len(r["text"])
    if with_link:
        out.insert(rng.randrange(len(out) + 1),
                   {"type": "documentlink", "text": "siehe " + rng.choice(WORDS), "database": "",
                    "document": uuids[rng.randrange(len(uuids))]})
    return out, length


def list_block(rng, uuids, depth, budget):
    items = []
    used = 0
    for _ in range(rng.randint(2, 6)):
        paragraph, n = runs(rng, rng.randint(30, 160), uuids, False)
        blocks = [{"type": "paragraph", "runs": paragraph}]
        used += n
        if depth < 3 and rng.random() < 0.25:
            inner, m = list_block(rng, uuids, depth + 1, budget // 3)
            blocks.append(inner)
            used += m
        items.append({"blocks": blocks})
        if used > budget:
            break
    return {"type": "list", "ordered": rng.random() < 0.35, "items": items}, used


def table_block(rng):
    cols = rng.randint(2, 6)
    rows = []
    used = 0
    for r in range(rng.randint(2, 10)):
        cells = []
        for c in range(cols):
            if r == 0:
                text = rng.choice(WORDS)
            elif c == cols - 1:
                text = f"{rng.uniform(1, 5000):.2f}"
            else:
                text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
            used += len(text)
            cells.append({"blocks": [{"type": "paragraph", "runs": [{"type": "text", "text": text}]}]})
        rows.append({"cells": cells})
    return {"type": "table", "rows": rows, "header_rows": 1, "align": ["left"] * (cols - 1) + ["right"]}, used


def body(rng, size, uuids, with_link, media):
    blocks = []
    length = 0
    linked = not with_link
    while length < size:
        roll = rng.random()
        if roll < 0.10 or not blocks:
            heading, _ = runs(rng, rng.randint(10, 40), uuids, False)
            blocks.append({"type": "heading", "level": rng.randint(1, 3), "runs": heading[:1]})
            length += len(heading[0].get("text", ""))
        elif roll < 0.22:
            block, n = list_block(rng, uuids, 1, min(1500, size - length + 50))
            blocks.append(block)
            length += n
        elif roll < 0.27:
            block, n = table_block(rng)
            blocks.append(block)
            length += n
        elif roll < 0.30:
            text = "\n".join(f"{rng.choice(WORDS).lower()} = {rng.randrange(1000)}" for _ in range(rng.randint(2, 8)))
            block = {"type": "code", "text": text + "\n"}
            language = rng.choice(LANGUAGES)
            if language:
                block["language"] = language
            blocks.append(block)
            length += len(text)
        elif roll < 0.32:
            blocks.append({"type": "separator"})
        else:
            paragraph, n = runs(rng, rng.randint(80, 900), uuids, not linked)
            linked = True
            blocks.append({"type": "paragraph", "runs": paragraph})
            length += n
    if media:
        kind, blob, name, mime, size_bytes = media
        block = {"type": kind, "blob": blob, "filename": name, "mime_type": mime}
        if kind == "image":
            block["width"] = rng.choice((640, 800, 1024, 1280))
            block["height"] = rng.choice((480, 600, 768, 960))
            block["alt"] = " ".join(rng.choice(WORDS) for _ in range(3))
        else:
            block["size"] = size_bytes
        blocks.insert(rng.randrange(1, len(blocks) + 1), block)
    return blocks


def fields(rng, i):
    day = 1 + i % 28
    month = 1 + (i // 28) % 12
    out = {
        "Nummer": {"type": "text", "values": [f"N-{i:06d}"]},
        "Status": {"type": "text", "values": [rng.choice(("offen", "erledigt", "wartet", "in Arbeit"))]},
        "Betrag": {"type": "number", "values": [round(rng.uniform(10, 20000), 2)]},
        "Menge": {"type": "number", "values": [rng.randrange(1, 500)]},
        "Fällig": {"type": "date", "values": [f"2025-{month:02d}-{day:02d}"]},
        "Erfasst": {"type": "datetime",
                    "values": [f"2024-{month:02d}-{day:02d}T{i % 24:02d}:{i % 60:02d}:{(i * 7) % 60:02d}.000Z"]},
        "Erledigt": {"type": "bool", "values": [rng.random() < 0.4]},
        "Zuständig": {"type": "names", "values": rng.sample(IDENTITIES, rng.randint(1, 2))},
    }
    if rng.random() < 0.3:
        out["Stichworte"] = {"type": "text", "values": [rng.choice(WORDS) for _ in range(rng.randint(2, 5))]}
    return out


def manifest(n, seed=39):
    """(the manifest as a dict, [(file name, bytes)] of its blob files)."""
    rng = random.Random(seed)
    folders = [[f"Bereich {a:02d}", f"Thema {a:02d}-{b}"] for a in range(25) for b in range(10)]
    # Random version-4 uuids, as a converter gives its documents: keys that
    # fall all over the indexes, unlike numbers counted up.
    uuids = [str(uuid.UUID(int=rng.getrandbits(128), version=4)) for _ in range(n)]
    blobs, entries, docs = [], [], []
    for i in range(n):
        media = None
        if i % 100 == 50:
            size_bytes = min(1 << 20, max(4096, int(rng.lognormvariate(11.07, 0.8))))  # median 64 KiB
            data = rng.randbytes(size_bytes)
            blob = "sha256:" + hashlib.sha256(data).hexdigest()
            image = len(blobs) % 2 == 0
            name = f"datei{len(blobs):04d}." + ("jpg" if image else "pdf")
            blobs.append((name, data))
            entries.append({"id": blob, "path": "dateien/" + name})
            media = ("image" if image else "attachment", blob, name, "image/jpeg" if image else "application/pdf",
                     size_bytes)
        size = min(50_000, max(100, int(rng.lognormvariate(7.2, 0.6))))  # characters: 3 KB of KBD in the median
        kbd = {"format": "KBD", "version": 1,
               "title": " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 6))) + f" {i}",
               "body": body(rng, size, uuids, i % 100 < 57, media), "fields": fields(rng, i)}
        if i % 10 < 8:
            kbd["tags"] = [["Projekt", rng.choice(WORDS)]] + ([[rng.choice(WORDS)]] if i % 3 == 0 else [])
        entry = {"uuid": uuids[i], "created_at": f"2024-{1 + i % 12:02d}-{1 + i % 28:02d}T08:00:00.000Z",
                 "kbd": kbd, "folders": [folders[i % len(folders)]]}
        if i % 20 == 0:
            entry["folders"].append(folders[(i * 7 + 3) % len(folders)])
        docs.append(entry)
    return {"format": "Tavri-Import", "version": 1, "blobs": entries, "folders": folders, "documents": docs}, blobs


def write(n, folder, seed=39):
    """Writes folder/m.json and folder/dateien/*; returns the manifest."""
    m, blobs = manifest(n, seed)
    os.makedirs(os.path.join(folder, "dateien"), exist_ok=True)
    for name, data in blobs:
        with open(os.path.join(folder, "dateien", name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "m.json"), "w") as f:
        json.dump(m, f, ensure_ascii=False, separators=(",", ":"))
    return m


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    write(int(sys.argv[1]), sys.argv[2])
