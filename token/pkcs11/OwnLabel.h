// SPDX-License-Identifier: Apache-2.0
// The label the library keeps on the token itself. PKCS#11 cannot rename a token without
// wiping it (C_InitToken), so the name a person gives the token is stored as a public
// CKO_DATA token object: CKA_APPLICATION "keldar-cliente", CKA_LABEL
// "keldar-token-label", CKA_VALUE the name in UTF-8. When it is there, it is the
// token's name; else CK_TOKEN_INFO's label is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Session.h"

inline constexpr char kOwnLabelApplication[] = "keldar-cliente";
inline constexpr char kOwnLabelObjectLabel[] = "keldar-token-label";

// Reads the own label (one search, one read); nothing in utf8 when there is none.
[[nodiscard]] Pkcs11Status ReadOwnLabel(Pkcs11Session& session, std::optional<std::string>& utf8);

// The own label among the objects a listing found (ListObjects): the first data object
// under the own label's CKA_LABEL whose CKA_APPLICATION is ours decides, as the search
// of ReadOwnLabel would find it; one read of application and value per such object.
[[nodiscard]] Pkcs11Status OwnLabelAmong(Pkcs11Session& session, const std::vector<ObjectEntry>& objects,
                                         std::optional<std::string>& utf8);

// Stores a new own label in a read/write session logged in as the user: the new object
// is created first, then every older one destroyed, so a failure half way never leaves
// the token without a label. When an older one cannot be destroyed, the new one is
// destroyed again and the failure returned: the token keeps its old label (two only
// when the token fails for good in between, and then the reader takes one).
[[nodiscard]] Pkcs11Status WriteOwnLabel(Pkcs11Session& session, const std::string& utf8);
