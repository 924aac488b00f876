// Stand-in for the record import until its real body is written (remove this
// file with it): every batch is refused, so a pull fails with this text and
// changes nothing.
#include "store/knowledge_base.h"

bool KnowledgeBase::importRecords(const KbPartner&, const std::vector<KbRecordData>&, const KbLogEntry&,
                                  const std::function<bool(const std::string&, const std::string&, std::string&)>&,
                                  KbImportStats&, std::string& err) {
    err = "Die Übernahme von Datensätzen ist in diesem Build noch nicht verfügbar";
    return false;
}
