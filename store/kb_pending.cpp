// Placeholders for store operations whose real bodies are still being
// written. Each one does the least harmful thing until it is replaced.
#include "store/knowledge_base.h"

void KnowledgeBase::updateSearchIndex()
{
}

std::vector<KnowledgeBase::Reseal> KnowledgeBase::resealPlan(const std::set<std::string>&, const std::string&, int&)
{
    return {};
}

int KnowledgeBase::applyReseal(const std::vector<Reseal>&)
{
    return 0;
}
