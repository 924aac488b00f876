// The schema scripts of a knowledge-base file, shared by creation and the
// upgrade of files written by older versions.
#pragma once

extern const char* const kKbBaseScript;    // documents, revisions, blobs, derived tables
extern const char* const kKbFolderScript;  // folder records and derived folders
extern const char* const kKbRecordScript;  // log, profiles, successions, marks, partners, rejections
extern const char* const kKbReadMarksScript;
extern const char* const kKbLocalSettingsScript;
extern const char* const kKbNamesScript;
extern const char* const kKbFieldValuesScript;
extern const char* const kKbPurgedDocumentsScript;
extern const char* const kKbKeysScript;     // encryption keys and revision purges
extern const char* const kKbSchema1Script;  // tags in place of the categories of schema 1
