/*
 * Forwards to a recursive mutex on the heap; a thread must leave as often as it entered before
 * another thread can enter.
 */
#include "foundation/platform/critical_section.h"

namespace kelp {

CriticalSection::CriticalSection() : section_(new std::recursive_mutex) {}

CriticalSection::~CriticalSection() {
    delete section_;
    section_ = nullptr;
}

void CriticalSection::enter() {
    if (section_) section_->lock();
}

bool CriticalSection::try_enter() { return section_ && section_->try_lock(); }

void CriticalSection::leave() {
    if (section_) section_->unlock();
}

}  // namespace kelp
