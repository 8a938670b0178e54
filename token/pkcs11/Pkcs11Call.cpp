// SPDX-License-Identifier: Apache-2.0
// Describing a module call's outcome for diagnostics.
#include "token/pkcs11/Pkcs11Call.h"

#include "token/pkcs11/Pkcs11ReturnNames.h"

std::string Pkcs11Status::Describe() const { return std::string(function) + ": " + Pkcs11ReturnName(rv); }
