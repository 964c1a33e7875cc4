/*
 * Gives the abstract base empty special members; a derived class must copy its own elements.
 */
#include "simple_array.h"

TARN_SimpleArrayBase::TARN_SimpleArrayBase() {}

TARN_SimpleArrayBase::TARN_SimpleArrayBase(const TARN_SimpleArrayBase&) {}

TARN_SimpleArrayBase::~TARN_SimpleArrayBase() {}

TARN_SimpleArrayBase& TARN_SimpleArrayBase::operator=(const TARN_SimpleArrayBase&) {
    return *this;
}
