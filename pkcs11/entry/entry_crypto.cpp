// Signature, verification, encryption, decryption and random entry points.
#include <cryptopp/osrng.h>

#include "pkcs11/entry/entry_points.h"
#include "pkcs11/entry/guard.h"
#include "pkcs11/entry/output_buffers.h"

namespace p11 {
namespace {

// Runs the one-shot and multi-part crypto calls on top of a per-session slot for each kind of
// operation. An init call goes through start, which checks the key against a Purpose and fills the
// slot; later calls go through step, which marks the session busy, runs the body without the
// session lock and then keeps or drops the operation. Length queries and short buffers keep the
// operation so that the caller can call again, while other outcomes end it unless the body asks
// otherwise. The random calls need only a valid session.
struct Purpose {
    CK_FLAGS flag;
    // The class the key must have: signing and decrypting need the private half, verifying and
    // encrypting the public one.
    CK_OBJECT_CLASS keyClass;
    // The boolean attribute that must be true on the key; start reads a missing one as false, so
    // permission has to be stated.
    CK_ATTRIBUTE_TYPE permission;
};

constexpr Purpose kSigning{CKF_SIGN, CKO_PRIVATE_KEY, CKA_SIGN};
constexpr Purpose kVerifying{CKF_VERIFY, CKO_PUBLIC_KEY, CKA_VERIFY};
constexpr Purpose kEncrypting{CKF_ENCRYPT, CKO_PUBLIC_KEY, CKA_ENCRYPT};
constexpr Purpose kDecrypting{CKF_DECRYPT, CKO_PRIVATE_KEY, CKA_DECRYPT};

// Checks everything before it fills the slot, so a refused init leaves no half-begun operation
// behind. The session lock is taken before the objects, the same order as in createObject,
// copyObject and findObjectsInit; taking them the other way round elsewhere could deadlock.
CK_RV start(ModuleState& module, CK_SESSION_HANDLE handle, const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE keyHandle,
            const Purpose& purpose) {
    std::shared_ptr<Session> session = sessionOf(module, handle);
    std::lock_guard own(session->lock);
    std::unique_ptr<CryptoOperation>& slot = session->operation(purpose.flag);
    // A second init of the same kind is refused rather than replacing the running operation.
    require(!slot, CKR_OPERATION_ACTIVE);
    MechanismUse use = readMechanism(mechanism, purpose.flag);
    ObjectsInUse objects(module, session->slot);
    ObjectRecord* key = objects.store().find(keyHandle);
    require(key != nullptr, CKR_KEY_HANDLE_INVALID);
    // A private object needs the user's login even when the caller already holds its handle.
    require(!key->isPrivate() || loginOf(module) == Login::User, CKR_USER_NOT_LOGGED_IN);
    // The class alone is not enough: the record must also carry usable key numbers, because
    // key->key is dereferenced below.
    require(key->objectClass == purpose.keyClass && key->key.has_value(), CKR_KEY_TYPE_INCONSISTENT);
    require(flagOf(key->attributes, purpose.permission, false), CKR_KEY_FUNCTION_NOT_PERMITTED);
    slot = startOperation(purpose.flag, use, keyHandle, key->cardId, *key->key);
    return CKR_OK;
}

// Marks the session's operation busy for one step; CKR_OPERATION_ACTIVE
// while another thread is in a step of it.
CryptoOperation& takeForStep(Session& session, CK_FLAGS purpose) {
    std::lock_guard own(session.lock);
    std::unique_ptr<CryptoOperation>& slot = session.operation(purpose);
    require(slot != nullptr, CKR_OPERATION_NOT_INITIALIZED);
    // The busy mark is one for the whole session, not one for each kind, so a decrypt step is also
    // refused while a sign step runs.
    require(session.busy == 0, CKR_OPERATION_ACTIVE);
    session.busy = purpose;
    return *slot;
}

// Clears the busy mark in every case. An endWhenDone set while the step ran wins over keep, so the
// operation is then dropped even after a length query.
void endStep(Session& session, CK_FLAGS purpose, bool keep) {
    std::lock_guard own(session.lock);
    if (!keep || session.endWhenDone) {
        session.operation(purpose).reset();
    }
    session.busy = 0;
    session.endWhenDone = false;
}

// Runs a step of an operation, with no lock held, so that sessions sign at
// once; the operation ends with the step unless the step asks to keep it
// (a length asked for, a buffer too small) or fails that way.
template <typename Step>
CK_RV step(ModuleState& module, CK_SESSION_HANDLE handle, CK_FLAGS purpose, Step body) {
    // The shared pointer keeps the session alive for the whole step, even if another thread closes
    // it meanwhile.
    std::shared_ptr<Session> session = sessionOf(module, handle);
    // This stays outside the try block: when it throws, the busy mark may belong to another
    // thread's step, and endStep would clear that mark and drop the operation in use.
    CryptoOperation& operation = takeForStep(*session, purpose);
    bool keep = false;
    try {
        CK_RV result = body(operation, keep, session->slot);
        // CKR_BUFFER_TOO_SMALL keeps the operation by its code alone, so bodies need not set keep
        // for it.
        endStep(*session, purpose, keep || result == CKR_BUFFER_TOO_SMALL);
        return result;
    } catch (...) {
        // Without this the busy mark would stay set, and later steps in the session would be
        // refused with CKR_OPERATION_ACTIVE.
        endStep(*session, purpose, false);
        throw;
    }
}

// The length protocol for a result of a known greatest length, before the
// work is done: true when the caller's buffer can take it.
bool roomFor(std::size_t length, CK_BYTE_PTR buffer, CK_ULONG_PTR bufferLength, CK_RV& result, bool& keep) {
    // No buffer means the caller asks only for the length. With a length of 256, a null buffer
    // gets 256 and CKR_OK, a buffer of 100 gets 256 and CKR_BUFFER_TOO_SMALL, and a buffer of 256
    // or more lets the work go on.
    if (buffer == nullptr) {
        *bufferLength = length;
        keep = true;
        result = CKR_OK;
        return false;
    }
    if (*bufferLength < length) {
        *bufferLength = length;
        result = CKR_BUFFER_TOO_SMALL;
        return false;
    }
    return true;
}

// A null pointer is accepted only with length zero, which stands for empty input.
void needData(const void* data, CK_ULONG length) {
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
}

}  // namespace

CK_RV signInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return guarded([&](ModuleState& module) { return start(module, handle, mechanism, key, kSigning); });
}

CK_RV sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_SIGN, [&](CryptoOperation& operation, bool& keep, CK_SLOT_ID slot) {
            require(signatureLength != nullptr, CKR_ARGUMENTS_BAD);
            needData(data, dataLength);
            CK_RV result = CKR_OK;
            // The room is checked before addPart. If the data went in first, a length query
            // followed by the real call would add it to the kept operation twice and sign the
            // wrong message.
            if (!roomFor(resultLength(operation), signature, signatureLength, result, keep)) {
                return result;
            }
            addPart(operation, data, dataLength);
            // The temporary CardUse lives until the end of this statement, so the card is held for
            // the signature and not while the result is delivered.
            Bytes made = finishSignature(CardUse(module, slot).card(), operation);
            return deliver(made.data(), made.size(), signature, signatureLength);
        });
    });
}

CK_RV signUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_SIGN, [&](CryptoOperation& operation, bool& keep, CK_SLOT_ID) {
            needData(part, partLength);
            addPart(operation, part, partLength);
            // Set only after the part went in: if needData or addPart throws, the whole signature
            // ends and the caller must start again with signInit.
            keep = true;
            return CKR_OK;
        });
    });
}

CK_RV signFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_SIGN, [&](CryptoOperation& operation, bool& keep, CK_SLOT_ID slot) {
            require(signatureLength != nullptr, CKR_ARGUMENTS_BAD);
            CK_RV result = CKR_OK;
            // A length query here leaves the parts added so far untouched, so signFinal can be
            // called again with a buffer.
            if (!roomFor(resultLength(operation), signature, signatureLength, result, keep)) {
                return result;
            }
            Bytes made = finishSignature(CardUse(module, slot).card(), operation);
            return deliver(made.data(), made.size(), signature, signatureLength);
        });
    });
}

CK_RV verifyInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return guarded([&](ModuleState& module) { return start(module, handle, mechanism, key, kVerifying); });
}

CK_RV verify(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
             CK_ULONG signatureLength) {
    return guarded([&](ModuleState& module) {
        // There is no output buffer, hence no length query: one call ends the operation whether
        // the signature matches or not.
        return step(module, handle, CKF_VERIFY, [&](CryptoOperation& operation, bool&, CK_SLOT_ID) {
            needData(data, dataLength);
            needData(signature, signatureLength);
            addPart(operation, data, dataLength);
            return finishVerification(operation, bytesOf(signature, signatureLength));
        });
    });
}

CK_RV verifyUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_VERIFY, [&](CryptoOperation& operation, bool& keep, CK_SLOT_ID) {
            needData(part, partLength);
            addPart(operation, part, partLength);
            keep = true;
            return CKR_OK;
        });
    });
}

CK_RV verifyFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature, CK_ULONG signatureLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_VERIFY, [&](CryptoOperation& operation, bool&, CK_SLOT_ID) {
            needData(signature, signatureLength);
            // The data came in through verifyUpdate; this call brings only the signature and, like
            // verify, never asks to keep the operation.
            return finishVerification(operation, bytesOf(signature, signatureLength));
        });
    });
}

CK_RV encryptInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return guarded([&](ModuleState& module) { return start(module, handle, mechanism, key, kEncrypting); });
}

CK_RV encrypt(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR encrypted,
              CK_ULONG_PTR encryptedLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_ENCRYPT, [&](CryptoOperation& operation, bool& keep, CK_SLOT_ID) {
            require(encryptedLength != nullptr, CKR_ARGUMENTS_BAD);
            needData(data, dataLength);
            CK_RV result = CKR_OK;
            if (!roomFor(resultLength(operation), encrypted, encryptedLength, result, keep)) {
                return result;
            }
            // Encryption uses the public key held in the operation, so no CardUse is taken here,
            // unlike in sign and decrypt.
            Bytes made = p11::encrypt(operation, bytesOf(data, dataLength));
            return deliver(made.data(), made.size(), encrypted, encryptedLength);
        });
    });
}

CK_RV decryptInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    return guarded([&](ModuleState& module) { return start(module, handle, mechanism, key, kDecrypting); });
}

CK_RV decrypt(CK_SESSION_HANDLE handle, CK_BYTE_PTR encrypted, CK_ULONG encryptedLength, CK_BYTE_PTR data,
              CK_ULONG_PTR dataLength) {
    return guarded([&](ModuleState& module) {
        return step(module, handle, CKF_DECRYPT, [&](CryptoOperation& operation, bool& keep, CK_SLOT_ID slot) {
            require(dataLength != nullptr, CKR_ARGUMENTS_BAD);
            needData(encrypted, encryptedLength);
            // Before any decryption the exact length is unknown, so the query is answered with the
            // upper bound and without using the card. Once a plaintext is kept, the query falls
            // through to deliver, which works from its real size.
            if (data == nullptr && !operation.plaintext) {
                // The message is never longer than the modulus.
                *dataLength = resultLength(operation);
                keep = true;
                return CKR_OK;
            }
            Bytes input = bytesOf(encrypted, encryptedLength);
            // The plaintext is kept with the ciphertext it came from. If a 32-byte message meets a
            // 10-byte buffer, the operation stays, and the retry with the same input skips the
            // card; different input is decrypted afresh.
            if (!operation.plaintext || operation.plaintextOf != input) {
                operation.plaintext = p11::decrypt(CardUse(module, slot).card(), operation, input);
                operation.plaintextOf = input;
            }
            CK_RV result = deliver(operation.plaintext->data(), operation.plaintext->size(), data, dataLength);
            // A call with a buffer ends the operation, and the kept plaintext with it, unless
            // deliver reports CKR_BUFFER_TOO_SMALL, which step keeps by itself.
            keep = data == nullptr;
            return result;
        });
    });
}

CK_RV generateRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length) {
    return guarded([&](ModuleState& module) {
        sessionOf(module, handle);
        needData(data, length);
        // The bytes come from a generator on the host, seeded by the operating system, not from
        // the card. A new one for each call means that threads share no generator state.
        CryptoPP::AutoSeededRandomPool random;
        random.GenerateBlock(data, length);
        return CKR_OK;
    });
}

CK_RV seedRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR seed, CK_ULONG length) {
    return guarded([&](ModuleState& module) {
        // The session and the arguments are checked first, so a bad handle is reported as such
        // rather than as a missing feature.
        sessionOf(module, handle);
        needData(seed, length);
        return CKR_RANDOM_SEED_NOT_SUPPORTED;
    });
}

}  // namespace p11
