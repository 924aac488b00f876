# The guided tour played by the real program as a newcomer's command plays it
# (demo/tour-screenshot.sh: an X server of its own and a screenshot of the
# browsed sample knowledge base); every journey must leave its trace.
# Called with -DSOURCE_DIR=<source tree>; TAVRI_BINARY names the program.
set(picture "${SOURCE_DIR}/build/screenshots/tour_vorschau.png")
file(REMOVE "${picture}")
execute_process(COMMAND "${SOURCE_DIR}/demo/tour-screenshot.sh" "${picture}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The tour ended with ${code}")
endif()
set(expected
    "Beispiel-Datenbank angelegt: [^\n]*/Beispiel\\.kb"
    "Datenbank angelegt: [^\n]*/Wissen\\.kb"
    "Datenbank geöffnet: [^\n]*/Beispiel\\.kb"
    "Suche \"Wochenmarkt\": 1 Treffer"
    "Dokument angelegt: Notizen vom Rundgang"
    "Suche \"Rundgang\": 1 Treffer"
    "Bild eingefügt: bild\\.png \\(sha256:[0-9a-f]+\\)"
    "Geöffnet: [^\n]*/tavri-open-[0-9]+/[0-9a-f]+/manifest\\.json"
    "Suche geschlossen"
    "Ordner angelegt: Rundgang"
    "Verschoben in Ordner Rundgang: Einkaufsliste"
    "Ansicht Offen: \\[in Arbeit\\] Projektplan 2024 \\| \\[offen\\] Einkaufsliste"
    "Datenbank kopiert: [^\n]*/Beispiel\\.kb → [^\n]*/Kopie von Beispiel\\.kb \\(Kopie von Beispiel\\)"
    "Datenbank umbenannt: Kopie von Beispiel → Zweites Beispiel"
    "Datenbank gelöscht: [^\n]*/Kopie von Beispiel\\.kb → [^\n]*/Gelöscht/Kopie von Beispiel\\.kb"
    "Testmodus: bestanden")
foreach(line IN LISTS expected)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "Missing from the tour's log: ${line}")
  endif()
endforeach()
foreach(line IN ITEMS "Demo-Fehler" "Schrift fehlt")
  string(FIND "${out}" "${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The tour's log holds \"${line}\"")
  endif()
endforeach()
if(NOT EXISTS "${picture}")
  message(FATAL_ERROR "No screenshot at ${picture}")
endif()
