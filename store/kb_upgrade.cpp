// The upgrade of files written by older versions (schema 1 to 9).
#include "store/knowledge_base.h"

void KnowledgeBase::upgradeCascade(int version)
{
    throw std::runtime_error("Datenbank mit Schema " + std::to_string(version) +
                             " kann diese Version noch nicht umstellen: " + path);
}
