# The guided tour played by the real program as a newcomer's command plays it
# (demo/tour-screenshot.sh: an X server of its own and a screenshot of every
# scene); every journey must leave its trace, every scene its picture, and
# the run nothing behind.
# Called with -DSOURCE_DIR=<source tree>; TAVRI_BINARY names the program.
set(picture "${SOURCE_DIR}/build/screenshots/tour_vorschau.png")
file(REMOVE "${picture}")
string(TIMESTAMP started "%s")
execute_process(COMMAND "${SOURCE_DIR}/demo/tour-screenshot.sh" "${picture}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${started}")
message("${out}")
message("The tour took ${seconds} s")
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
    "Neue Antwort auf Besprechung am 12\\. März"
    "Dokument angelegt: Protokoll folgt"
    "Ungelesen: Ideen zum Projektplan"
    "Gelesen \\(Vorschau\\): Ideen zum Projektplan"
    "Neue Maske: Aufgabe"
    "Maske gespeichert: Aufgabe \\(2 Felder\\)"
    "Dokument angelegt: Aufgabe vom Rundgang"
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
foreach(line IN ITEMS "Demo-Fehler" "Schrift fehlt" "Zurückgeblieben" "Bildschirmfoto nicht gemacht" "ohne Pause")
  string(FIND "${out}" "${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The tour's log holds \"${line}\"")
  endif()
endforeach()
if(NOT EXISTS "${picture}")
  message(FATAL_ERROR "No screenshot at ${picture}")
endif()
# One picture per scene of the tour, named by its number and title.
file(STRINGS "${SOURCE_DIR}/demo/rundgang.demo" scenes REGEX "^scene " ENCODING UTF-8)
set(number 0)
foreach(scene IN LISTS scenes)
  math(EXPR number "${number} + 1")
  string(REGEX REPLACE "^scene \"?([^\"]*)\"?$" "\\1" title "${scene}")
  set(padded "${number}")
  if(number LESS 10)
    set(padded "0${number}")
  endif()
  file(GLOB shot "${SOURCE_DIR}/build/screenshots/tour_${padded}_*.png")
  if(NOT shot OR NOT out MATCHES "Bildschirmfoto: [^\n]*/tour_${padded}_[a-z0-9_]+\\.png \\(${title}\\)")
    message(FATAL_ERROR "No screenshot of scene ${padded} \"${title}\"")
  endif()
endforeach()
