// SPDX-License-Identifier: Apache-2.0
// Completing or undoing what a journal records.
#include "token/pkcs11/JournalRecovery.h"

#include <algorithm>
#include <vector>

#include "token/pkcs11/ObjectPrint.h"
#include "token/pkcs11/Pkcs11Objects.h"

namespace {

using Role = JournalObject::Role;

// Sort key for DestroyDoomed, lowest first: private keys (0) go before public keys (1), and
// certificates and every other class (2) go last.
int DestroyRank(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_PRIVATE_KEY:
            return 0;
        case CKO_PUBLIC_KEY:
            return 1;
        default:
            return 2;
    }
}

// Roles whose objects an import creates. Doomed and Superseded name objects that are to be
// destroyed, not stored.
bool Stores(Role role) { return role == Role::Identity || role == Role::Authority; }

// Works over one listing of the token. Exactly one of Undo, Complete or Delete marks entries of
// m_doomed, whose indexes are indexes into m_objects, and DestroyDoomed then acts on those marks.
class Finishing {
public:
    Finishing(const JournalRecord& record, std::vector<PrintedObject> objects)
        : m_record(record), m_objects(std::move(objects)), m_doomed(m_objects.size(), false) {}

    // What an import still storing added.
    void Undo() {
        for (const JournalObject& stored : m_record.objects) {
            if (!Stores(stored.role)) continue;
            const std::vector<std::size_t> same = Matching(stored, Likeness::Same);
            // With stored.before at 1 and three listed objects of the same print, same[1] and
            // same[2] are marked and the first in listing order stays. With no more than before,
            // nothing goes.
            for (std::size_t i = static_cast<std::size_t>(stored.before); i < same.size(); ++i)
                m_doomed[same[i]] = true;
        }
        // Counted as the journal counted them: a private one, when it could not see those,
        // is no more the import's than any other, and stays.
        int nameless = 0;
        std::vector<std::size_t> begun;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if (!CountsAsNameless(m_objects[i], m_record.countedInLogin)) continue;
            ++nameless;
            if (BegunByTheImport(m_objects[i].print)) begun.push_back(i);
        }
        // With namelessBefore 2 and four nameless objects counted now, surplus is 2, so at most
        // the first two begun objects in listing order go. Nameless objects that are not
        // unfinished prints of a stored object are never marked.
        const int surplus = nameless - m_record.namelessBefore;
        // The surplus > 0 test keeps a negative surplus from being cast to a huge size_t.
        for (std::size_t i = 0; surplus > 0 && i < begun.size() && i < static_cast<std::size_t>(surplus); ++i)
            m_doomed[begun[i]] = true;
    }

    // The older copy a replacing import left.
    void Complete() {
        std::vector<bool> kept(m_objects.size(), false);
        for (const JournalObject& stored : m_record.objects) {
            if (stored.role != Role::Identity) continue;
            const std::vector<std::size_t> same = Matching(stored, Likeness::Same);
            // One object per identity part stays, the first in listing order with the new print.
            // If any part has none, Complete returns before marking anything.
            if (same.empty()) return;  // the new copy is not whole: nothing of the older one goes
            kept[same.front()] = true;
        }
        for (const JournalObject& object : m_record.objects) {
            if (object.role != Role::Identity && object.role != Role::Superseded) continue;
            // Extra copies of the new identity prints and every object with a superseded print are
            // marked. The one kept per part is skipped.
            for (const std::size_t i : Matching(object, Likeness::Same)) {
                if (!kept[i]) m_doomed[i] = true;
            }
        }
    }

    // What a deletion names.
    void Delete() {
        for (const JournalObject& object : m_record.objects) {
            if (object.role != Role::Doomed) continue;
            for (const std::size_t i : Matching(object, Likeness::Same)) m_doomed[i] = true;
        }
    }

    Pkcs11Status DestroyDoomed(Pkcs11Session& session) const {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if (m_doomed[i]) order.push_back(i);
        }
        // stable_sort keeps listing order within a rank.
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return DestroyRank(m_objects[a].print.objectClass) < DestroyRank(m_objects[b].print.objectClass);
        });
        for (const std::size_t i : order) {
            const Pkcs11Status destroyed = DestroyObject(session, m_objects[i].handle);
            // Stops at the first failing destroy and returns its status. The objects after it in
            // the order stay on the token.
            if (!destroyed.ok()) return destroyed;
        }
        // Also the result when nothing was marked.
        return {"C_DestroyObject", CKR_OK};
    }

private:
    // Indexes of listed objects whose print compares to object's with the given likeness, in
    // listing order.
    std::vector<std::size_t> Matching(const JournalObject& object, Likeness likeness) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if (Compare(object.print, m_objects[i].print) == likeness) out.push_back(i);
        }
        return out;
    }

    // True when a listed print is an unfinished form of the print of any object the import stores.
    bool BegunByTheImport(const ObjectPrint& print) const {
        return std::any_of(m_record.objects.begin(), m_record.objects.end(), [&](const JournalObject& stored) {
            return Stores(stored.role) && Compare(stored.print, print) == Likeness::Unfinished;
        });
    }

    // A reference, so the record must outlive this object.
    const JournalRecord& m_record;
    std::vector<PrintedObject> m_objects;
    std::vector<bool> m_doomed;
};

}  // namespace

Pkcs11Status FinishJournal(Pkcs11Session& session, const JournalRecord& record) {
    std::vector<PrintedObject> objects;
    // If the listing fails, nothing is destroyed and the listing's status is returned.
    const Pkcs11Status listed = PrintEveryObject(session, objects);
    if (!listed.ok()) return listed;
    Finishing finishing(record, std::move(objects));
    switch (record.step) {
        case JournalRecord::Step::Storing:
            finishing.Undo();
            break;
        case JournalRecord::Step::Replacing:
            finishing.Complete();
            break;
        case JournalRecord::Step::Deleting:
            finishing.Delete();
            break;
    }
    return finishing.DestroyDoomed(session);
}
