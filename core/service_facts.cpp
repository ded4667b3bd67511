/*
 * Hands out the installed fact source, or one answering defaults while none is set; the pointer is
 * not owned.
 */
#include "core/service_facts.h"

namespace {

class TNoServices : public TServiceFacts {
public:
    TServiceFact Fact(const QString&) const override { return {}; }
};

TNoServices NoServices;
const TServiceFacts* Current = nullptr;

} // namespace

const TServiceFacts& ServiceFacts() { return Current ? *Current : NoServices; }

void SetServiceFacts(const TServiceFacts* facts) { Current = facts; }
