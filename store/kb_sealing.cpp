// Per-document encryption: sealing a document and its blobs for its
// recipients, opening a stored body for the open identity (or handing it out
// locked), finding the content key, and re-sealing for a new identity.
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/crypto.h"
#include "core/json.h"
#include "store/stmt.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// The four fields every replica must see, sealed or not.
const char* const kClearFields[] = {"$ArchivedAuthor", "$Ref", "$Archived", "$ArchivedChanged"};

// Wipes a secret when it goes out of scope, on every path.
struct Wiped {
    // Filled in place by the functions that produce the secret. Copying is deleted because a
    // copied holder would mean a second set of bytes to wipe.
    std::string bytes;
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { CryptoCleanse(bytes); }
};

// The result points into the object and holds only while that object lives unchanged. Null means a
// missing member or no object at all; a member whose value is JSON null still gives a pointer.
const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A missing member, one of another type and an empty string all come back as empty, so callers can
// treat empty only as "nothing usable".
std::string StringMember(const nlohmann::json& object, const char* name) {
    const nlohmann::json* v = Member(object, name);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The "encrypted" object of a stored body text, or null when the text is no
// sealed body.
bool SealedPart(const std::string& body, nlohmann::json& encrypted) {
    nlohmann::json value;
    std::string err;
    if (!JsonParse(body, value, err) || !value.is_object()) return false;
    const nlohmann::json* e = Member(value, "encrypted");
    if (!e || !e->is_object()) return false;
    // Copied, because the pointer leads into the local value, which ends with this call. The
    // output is written only when the result is true.
    encrypted = *e;
    return true;
}

// Sealing and opening must build the same bytes, for example "d1|b7" for blob b7 of document d1.
// Another format would make the blobs already stored impossible to open.
std::string BlobAssociatedData(const std::string& documentUuid, const std::string& plainId) {
    return documentUuid + "|" + plainId;
}

}  // namespace

// Keeps the stored order and any duplicates; entries without an identity are skipped. An empty
// result can also mean that there is no usable list.
std::vector<std::string> KbSealedRecipients(const nlohmann::json& encrypted) {
    std::vector<std::string> out;
    const nlohmann::json* list = Member(encrypted, "recipients");
    if (!list || !list->is_array()) return out;
    for (const nlohmann::json& entry : *list) {
        std::string id = StringMember(entry, "identity");
        if (!id.empty()) out.push_back(id);
    }
    return out;
}

// Settles the recipients and their keys first, then the content key, then seals the blobs and the
// inner document under it, and at the end wraps that key for each recipient. Failures throw,
// possibly after blobs were added, so undoing those is left to the caller's transaction. On
// return, resources holds the ids of the sealed blobs, not the plain ones.
std::string KnowledgeBase::sealDocument(const std::string& documentUuid, const std::vector<std::string>& parents,
                                        const KbdDocument& document, std::vector<std::string>& resources) {
    std::map<std::string, KbEncryptionKey> keys;
    // If an identity comes more than once, the last key in the order of encryptionKeys() is the
    // one used.
    for (KbEncryptionKey& key : encryptionKeys()) keys[key.identity] = std::move(key);

    // A recipient who moved to a new identity receives the document under the
    // new one; the author can always open what they sealed.
    std::vector<std::string> recipients;
    auto listed = [&](const std::string& id) {
        return std::find(recipients.begin(), recipients.end(), id) != recipients.end();
    };
    for (const std::string& wanted : document.recipients) {
        std::string chosen = latestIdentity(wanted);
        // With A succeeded by B, the document is sealed for B if B has a key, else for A. If A has
        // none either, the loop over the keys below throws.
        if (chosen != wanted && !keys.count(chosen)) chosen = wanted;
        if (!listed(chosen)) recipients.push_back(chosen);
    }
    // Also covers an empty list: the document is then sealed for the author alone.
    if (!listed(identity.identity)) recipients.insert(recipients.begin(), identity.identity);

    // All keys are looked up before any blob is stored, so a recipient without a key stops the
    // save while nothing has been written.
    std::vector<CryptoRecipient> wraps;
    for (const std::string& id : recipients) {
        auto it = keys.find(id);
        if (it == keys.end())
            throw std::runtime_error("Für diese ID gibt es keinen Schlüssel zum Verschlüsseln: " + id);
        CryptoRecipient r;
        r.identity = id;
        r.ekey = it->second.record;
        r.public_key = it->second.publicKey;
        wraps.push_back(std::move(r));
    }

    // The content key stays while the set of recipients does, so unchanged
    // images keep their sealed copies from one revision to the next.
    Wiped contentKey;
    // Only the first parent is asked. The recipients are compared as sets, so a new order alone
    // does not change the key. If someone was added or removed, a new key is drawn, and the old
    // one does not open the new revision. The key also stays empty, and is drawn anew, when the
    // open identity cannot unwrap the parent's.
    if (!parents.empty()) {
        nlohmann::json previous;
        if (SealedPart(lastContent(parents.front()), previous)) {
            std::vector<std::string> before = KbSealedRecipients(previous);
            if (std::set<std::string>(before.begin(), before.end()) ==
                std::set<std::string>(recipients.begin(), recipients.end()))
                contentKey.bytes = contentKeyOf(documentUuid, previous);
        }
    }
    if (contentKey.bytes.empty() && !CryptoRandom(32, contentKey.bytes))
        throw std::runtime_error("kein Zufall für den Schlüssel");

    resources.clear();
    nlohmann::json blobs = nlohmann::json::object();
    nlohmann::json sealedIds = nlohmann::json::array();
    for (const std::string& plainId : KbdBlobIds(document)) {
        std::string sealedId;
        // The key is compared as well as the id: a copy sealed under an earlier content key could
        // not be opened with the one wrapped in this revision.
        auto known = sealedBlobs.find(plainId);
        // An entry left behind by a save that was rolled back may name a
        // sealed copy that is not stored: reuse only copies that exist.
        if (known != sealedBlobs.end() && known->second.contentKey == contentKey.bytes &&
            hasBlob(known->second.sealedBlob)) {
            sealedId = known->second.sealedBlob;
        } else {
            Wiped plain;
            std::string readErr;
            if (!readBlob(plainId, plain.bytes, readErr)) throw std::runtime_error(readErr);
            const std::string aad = BlobAssociatedData(documentUuid, plainId);
            std::string sealedBytes, storeErr;
            if (!CryptoSealData(contentKey.bytes, aad, plain.bytes, sealedBytes))
                throw std::runtime_error("Bild oder Anhang nicht verschlüsselt: ");
            if (!addBlob(sealedBytes, sealedId, storeErr))
                throw std::runtime_error("Bild oder Anhang nicht verschlüsselt: " + storeErr);
            // Remembered with its key and associated data, so the next save under the same key can
            // reuse the copy.
            sealedBlobs[plainId] = SealedBlob{sealedId, contentKey.bytes, aad};
        }
        // The map from plain to sealed ids goes inside the ciphertext. The clear part lists only
        // the sealed ids, so a reader without the key learns which blobs belong to the document
        // but not their plain ids.
        blobs[plainId] = sealedId;
        sealedIds.push_back(sealedId);
        resources.push_back(sealedId);
    }

    // The inner document: everything but title and tags, which stay in the
    // clear and are bound to the ciphertext as associated data.
    KbdDocument innerDocument = document;
    // Recipients are taken out too: they stand in the list of wrapped keys, from which openBody
    // restores them.
    innerDocument.title.clear();
    innerDocument.tags.clear();
    innerDocument.recipients.clear();
    nlohmann::json inner;
    std::string parseErr;
    {
        Wiped innerText;
        innerText.bytes = KbdWrite(innerDocument);
        if (!JsonParse(innerText.bytes, inner, parseErr)) throw std::runtime_error("Inhalt nicht verschlüsselt");
    }
    // Clearing the values above may still leave empty members in the written text; they are
    // removed so that title and tags have one source, the clear form.
    inner.erase("title");
    inner.erase("tags");
    inner["blobs"] = blobs;

    nlohmann::json clearTags = nlohmann::json::array();
    for (const std::vector<std::string>& path_ : document.tags) clearTags.push_back(path_);

    std::string ciphertext;
    {
        Wiped plaintext;
        plaintext.bytes = JsonDump(inner);
        // The tree holds the content in the clear and is let go as soon as its text stands in the
        // wiped buffer.
        inner = nlohmann::json();
        // openBody builds this string again from the stored title and tags, so parts, separators
        // and order must agree. If the title "Plan" is changed to "Plans" in the stored text, the
        // strings differ and the document opens as locked.
        const std::string aad = documentUuid + "\n" + document.title + "\n" + JsonDump(clearTags);
        if (!CryptoSealData(contentKey.bytes, aad, plaintext.bytes, ciphertext))
            throw std::runtime_error("Inhalt nicht verschlüsselt");
    }

    nlohmann::json wrapped = nlohmann::json::array();
    // The content is encrypted once and only the key is repeated: three recipients give one
    // ciphertext and three entries. The document uuid goes into the wrapping, and contentKeyOf has
    // to pass the same one.
    for (CryptoRecipient& r : wraps) {
        if (!CryptoWrapKey(contentKey.bytes, documentUuid, r)) throw std::runtime_error("Schlüssel nicht verpackt");
        wrapped.push_back({{"identity", r.identity},
                           {"ekey", r.ekey},
                           {"ephemeral", CryptoBase64(r.ephemeral)},
                           {"wrapped", CryptoBase64(r.wrapped)}});
    }

    // The outer form is a document of its own with an empty body, so KbdRead can read it without a
    // key. Its version 2 belongs to the outer form; resealPlan checks the version of the inner
    // document.
    nlohmann::json sealedForm = {{"body", nlohmann::json::array()},
                                 {"encrypted",
                                  {{"blobs", sealedIds},
                                   {"ciphertext", CryptoBase64(ciphertext)},
                                   {"recipients", wrapped},
                                   {"scheme", kKbSealScheme}}},
                                 {"format", "KBD"},
                                 {"tags", clearTags},
                                 {"title", document.title},
                                 {"version", 2}};
    nlohmann::json clearFields = nlohmann::json::object();
    for (const char* fieldName : kClearFields) {
        const KbdField* field = KbdFindField(document, fieldName);
        if (!field) continue;
        // The field's extra members go in first so that type and values, set afterwards, win over
        // members of the same name. These are copies: the fields also stay in the inner document,
        // and that is what an opened document shows.
        nlohmann::json value = field->extra.is_object() ? field->extra : nlohmann::json::object();
        value["type"] = field->type;
        value["values"] = field->values;
        clearFields[field->name] = std::move(value);
    }
    if (!clearFields.empty()) sealedForm["fields"] = std::move(clearFields);
    return JsonDump(sealedForm);
}

// Three outcomes: an unsealed body is handed out as read, a sealed one that cannot be opened comes
// back true with locked set, and text that is no document gives false with a reason. The caller's
// document is assigned only just before returning true.
bool KnowledgeBase::openBody(const std::string& documentUuid, const std::string& body, KbdDocument& document,
                             std::string& err) {
    return CatchReason(err, [&] {
        KbdDocument read;
        if (!KbdRead(body, read, err)) return false;
        const nlohmann::json* encrypted_ = Member(read.extra, "encrypted");
        if (!encrypted_ || !encrypted_->is_object()) {
            document = std::move(read);
            return true;
        }
        const nlohmann::json sealed = *encrypted_;
        const std::vector<std::string> recipients = KbSealedRecipients(sealed);

        nlohmann::json clearTags = nlohmann::json::array();
        {
            // The tags are taken from the stored JSON and not from the parsed document, so that
            // their dump matches what was sealed. Without tags the empty array stands, as
            // sealDocument writes it.
            nlohmann::json whole;
            std::string parseErr;
            if (JsonParse(body, whole, parseErr)) {
                if (const nlohmann::json* t = Member(whole, "tags")) clearTags = *t;
            }
        }

        // Without a key, or when the clear title or tags were altered (the
        // associated data no longer matches), the document comes back locked.
        Wiped contentKey;
        contentKey.bytes = contentKeyOf(documentUuid, sealed);
        std::string ciphertext;
        Wiped plaintext;
        const std::string aad = documentUuid + "\n" + read.title + "\n" + JsonDump(clearTags);
        if (contentKey.bytes.empty() || !CryptoFromBase64(StringMember(sealed, "ciphertext"), ciphertext) ||
            !CryptoOpenData(contentKey.bytes, aad, ciphertext, plaintext.bytes)) {
            // Title, tags and the clear fields remain readable, and the recipients tell who could
            // open it. Callers must look at locked, since the result is true.
            read.body.clear();
            read.recipients = recipients;
            read.locked = true;
            document = std::move(read);
            return true;
        }

        nlohmann::json inner;
        std::string parseErr;
        const bool parsed = JsonParse(plaintext.bytes, inner, parseErr);
        // Wiped right after parsing instead of at the end of the call, since several steps follow
        // that no longer need it.
        CryptoCleanse(plaintext.bytes);
        if (!parsed || !inner.is_object()) {
            // Decryption succeeded here, so this is an error in the content and not a missing key.
            err = "verschlüsselter Inhalt ist kein Dokument";
            return false;
        }
        if (const nlohmann::json* blobs = Member(inner, "blobs")) {
            if (blobs->is_object()) {
                // Opening a document also fills sealedBlobs, which leads from a plain blob id to
                // its sealed copy, key and associated data. sealDocument finds the copies there
                // when the document is saved again under the same key.
                for (auto it = blobs->begin(); it != blobs->end(); ++it) {
                    if (it->is_string())
                        sealedBlobs[it.key()] = SealedBlob{it->get<std::string>(), contentKey.bytes,
                                                           BlobAssociatedData(documentUuid, it.key())};
                }
            }
            // Describes only the storage and must not reach the document read below.
            inner.erase("blobs");
        }
        // Put back from the clear form; the decryption above has shown that they are the ones
        // sealed with this content.
        inner["title"] = read.title;
        inner["tags"] = clearTags;
        Wiped text;
        text.bytes = JsonDump(inner);
        inner = nlohmann::json();
        KbdDocument opened;
        if (!KbdRead(text.bytes, opened, err)) return false;
        opened.recipients = recipients;
        document = std::move(opened);
        return true;
    });
}

// Returns the first key that unwraps, or an empty string if none does. The result is a plain
// string, so callers keep it in a Wiped.
std::string KnowledgeBase::contentKeyOf(const std::string& documentUuid, const nlohmann::json& encrypted_) {
    const nlohmann::json* list = Member(encrypted_, "recipients");
    if (!list || !list->is_array()) return std::string();
    std::vector<const Identity*> candidates{&identity};
    // Documents sealed before a change of identity name the earlier one, so its keys are tried
    // after those of the current identity.
    for (const Identity& earlier : predecessors) candidates.push_back(&earlier);
    for (const Identity* candidate : candidates) {
        Wiped privateKey;
        std::string publicKey;
        if (candidate->identity.empty() || !candidate->encryptionKeys(privateKey.bytes, publicKey)) continue;
        for (const nlohmann::json& entry : *list) {
            if (StringMember(entry, "identity") != candidate->identity) continue;
            CryptoRecipient r;
            r.identity = candidate->identity;
            r.ekey = StringMember(entry, "ekey");
            // A damaged or unfitting entry does not end the search: another entry for the same
            // identity, or an earlier identity, may still give the key.
            if (!CryptoFromBase64(StringMember(entry, "ephemeral"), r.ephemeral) ||
                !CryptoFromBase64(StringMember(entry, "wrapped"), r.wrapped))
                continue;
            std::string key;
            if (CryptoUnwrapKey(r, documentUuid, privateKey.bytes, key)) return key;
        }
    }
    return std::string();
}

// Writes no revisions; applyReseal does that from the returned plan. The count in unreadable is
// added to and not reset, so the caller sets its start value.
std::vector<KnowledgeBase::Reseal> KnowledgeBase::resealPlan(const std::set<std::string>& oldIdentities,
                                                             const std::string& newIdentity, int& unreadable) {
    std::vector<std::string> documentUuids;
    {
        // The list is read to the end and the statement closed before the loop runs further
        // queries.
        Stmt s(db, "SELECT DISTINCT document_uuid FROM revisions ORDER BY document_uuid");
        while (s.step()) documentUuids.push_back(s.text(0));
    }
    std::vector<Reseal> plan;
    for (const std::string& documentUuid : documentUuids) {
        bool cannotOpen = false;
        // A document in conflict has several heads, and each one sealed for an old identity gets
        // an entry of its own.
        for (const std::string& head : headsOf(documentUuid)) {
            std::string body, owner;
            bool deleted = false;
            if (!revisionBody(head, body, owner, deleted)) continue;
            // A tombstone is judged by the last content before it, so that trashed documents are
            // re-sealed too.
            const std::string content = deleted ? lastContent(head) : body;
            nlohmann::json sealed;
            if (content.empty() || !SealedPart(content, sealed)) continue;
            bool forOld = false;
            for (const std::string& id : KbSealedRecipients(sealed)) {
                if (oldIdentities.count(id)) {
                    forOld = true;
                    break;
                }
            }
            if (!forOld) continue;
            KbdDocument opened;
            std::string openErr;
            if (!openBody(documentUuid, content, opened, openErr) || opened.locked || opened.version != 1) {
                cannotOpen = true;
                continue;
            }
            std::vector<std::string> renewed;
            // Order is kept and duplicates fall together: with A and B old and C new, the list A,
            // X, B becomes C, X.
            for (const std::string& id : opened.recipients) {
                const std::string next = oldIdentities.count(id) ? newIdentity : id;
                if (std::find(renewed.begin(), renewed.end(), next) == renewed.end()) renewed.push_back(next);
            }
            opened.recipients = std::move(renewed);
            plan.push_back(Reseal{documentUuid, head, deleted, std::move(opened)});
        }
        // Counted once per document, however many of its heads failed. Its other heads may still
        // be in the plan.
        if (cannotOpen) ++unreadable;
    }
    return plan;
}

// One transaction per entry: if the third throws, the first two stay re-sealed. For a trashed
// document, content and new tombstone share a transaction, so it cannot be left standing as
// restored.
int KnowledgeBase::applyReseal(const std::vector<Reseal>& plan) {
    std::set<std::string> done;
    for (const Reseal& entry : plan) {
        Transaction t(db);
        std::string time;
        if (entry.deleted) {
            Stmt s(db, "SELECT created_at FROM revisions WHERE revision_uuid = ?");
            s.bindText(1, entry.revision);
            if (s.step()) time = s.text(0);
        }
        // A trashed document gets its content re-sealed and goes back to the
        // trash at once, dated like the tombstone it replaces.
        const std::string written = insertRevision(entry.documentUuid, {entry.revision}, &entry.document, time);
        // The new tombstone follows the revision just written and not the old head, which that
        // revision has already replaced.
        if (entry.deleted) insertRevision(entry.documentUuid, {written}, nullptr, time);
        t.commit();
        done.insert(entry.documentUuid);
    }
    // Counts documents and not plan entries: two heads of one document count as one.
    return static_cast<int>(done.size());
}
