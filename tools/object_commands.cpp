// `list`, `read`, `write` and `delete`: the card's objects. `list` reads
// the token file; the others go through the driver.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/object_record.h"
#include "tools/card_session.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/object_id_check.h"
#include "tools/status_text.h"
#include "tools/token_view.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

// An empty label and a modulus size of 0 are left out of the entry, so a reader of the JSON must
// test whether "label" and "bits" are there.
nlohmann::json objectsAsJson(const std::vector<CardObject>& objects) {
    nlohmann::json list = nlohmann::json::array();
    for (const CardObject& object : objects) {
        nlohmann::json entry = {{"id", object.id}, {"kind", kindName(object.kind)}, {"bytes", object.size}};
        if (!object.label.empty()) {
            entry["label"] = object.label;
        }
        if (object.modulusBits != 0) {
            entry["bits"] = object.modulusBits;
        }
        list.push_back(entry);
    }
    return list;
}

void listObjects(ToolContext& context, bool asJson) {
    // Connected first, as for every other command: a folder or token file
    // that cannot be used is an error here too, never an empty card.
    CardSession session(context);
    std::vector<CardObject> objects = TokenView(context.tokenPath()).objects();
    // The JSON form comes before the test for an empty card, so that a script gets an empty array
    // and not the sentence meant for people.
    if (asJson) {
        std::printf("%s\n", objectsAsJson(objects).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    if (objects.empty()) {
        std::printf("the card holds no objects\n");
        return;
    }
    // The widths start at the lengths of the headings "id" and "label" and grow to the longest
    // entry: with ids of 4 and 9 bytes the first column is 9 wide. They count bytes, as printf's
    // padding does.
    std::size_t idWidth = 2, labelWidth = 5;
    for (const CardObject& object : objects) {
        idWidth = std::max(idWidth, object.id.size());
        labelWidth = std::max(labelWidth, object.label.size());
    }
    // The * in a printf format takes an int, not a size_t.
    int width = static_cast<int>(idWidth), labels = static_cast<int>(labelWidth);
    std::printf("%-*s  %-16s  %-*s  %6s  %s\n", width, "id", "kind", labels, "label", "bytes", "bits");
    for (const CardObject& object : objects) {
        std::printf("%-*s  %-16s  %-*s  %6zu", width, object.id.c_str(), kindName(object.kind), labels,
                    object.label.empty() ? "-" : object.label.c_str(), object.size);
        // Objects without a modulus size end their row after the byte count.
        if (object.modulusBits != 0) {
            std::printf("  %u", object.modulusBits);
        }
        std::printf("\n");
    }
}

// The object under the id, through the token file; "no such object" when
// there is none, since the driver reads a missing object as an empty one.
CardObject existingObject(ToolContext& context, const std::string& id) {
    // The form of the id is checked before the token file is opened.
    checkObjectId(id);
    std::optional<CardObject> object = TokenView(context.tokenPath()).object(id);
    if (!object) {
        throw ToolError("no such object: " + id);
    }
    return *object;
}

// Shared by `read`, where file is the output and "-" the default, and `write`, where it is the
// input and must be named.
struct ObjectOptions {
    std::string id;
    std::string file = "-";
};

// Finds out from the token file what the id names, refuses what must not be read this way, and
// only then logs in and fetches the value. The output is opened last, so a refusal or a failed
// read leaves an existing file as it was.
void readObject(ToolContext& context, const ObjectOptions& options) {
    CardSession session(context);
    auto read = session.operation<ReadObjectFunction>(SLOT_READ_OBJECT);
    CardObject object = existingObject(context, options.id);
    // A private exponent is stored under "p" and the key's id, so substr(1) gives the id of the
    // key.
    if (object.kind == ObjectKind::PrivateExponent) {
        throw ToolError(object.id + " is the private exponent of key " + object.id.substr(1) +
                        ": it does not leave the card");
    }
    // A key kept in a record passes this test, and its value is written out below like that of
    // other objects in records.
    if ((object.kind == ObjectKind::PublicKey || object.kind == ObjectKind::KeyPair) && !object.inRecord) {
        throw ToolError(object.id + " is a key: use export-pubkey");
    }
    session.logIn();
    ZEVByteArray value;
    requireSuccess(read(session.card(), object.id.c_str(), 0, value), "ReadObject");
    // The kind came from the token file and the bytes come later from the driver, so the object
    // may have changed in between; the record is therefore parsed again from the bytes just read.
    // Only the value inside it is written out, not the record around it.
    if (object.inRecord) {
        std::optional<host::StoredRecord> record = host::wholeRecordIn(object.id, value.getContent(), value.getLength());
        if (!record) {
            throw ToolError(object.id + " changed while it was read: try again");
        }
        writeFileBytes(options.file, record->value->data(), record->value->size());
        return;
    }
    writeFileBytes(options.file, value.getContent(), value.getLength());
}

// The input is read in full before the session is opened, so a file that cannot be read leaves the
// card untouched.
void writeObject(ToolContext& context, const ObjectOptions& options) {
    checkObjectId(options.id);
    CryptoPP::SecByteBlock content = readFileBytes(options.file);
    CardSession session(context);
    auto update = session.operation<UpdateObjectFunction>(SLOT_UPDATE_OBJECT);
    // An id that names nothing is fine here and makes a new object. One that exists must be a data
    // object outside a record, so that a plain write cannot replace a key, a certificate or a
    // record with raw bytes.
    std::optional<CardObject> existing = TokenView(context.tokenPath()).object(options.id);
    if (existing && existing->kind != ObjectKind::Data) {
        throw ToolError(options.id + " is a " + kindName(existing->kind) + ", not a data object");
    }
    if (existing && existing->inRecord) {
        throw ToolError(options.id + " is a data object the PKCS#11 module keeps in its record: change it there");
    }
    session.logIn();
    const ZEVByteArray value(content.data(), static_cast<uint32_t>(content.size()));
    requireSaved(update(session.card(), options.id.c_str(), 0, value));
    std::printf("object %s: %zu bytes stored\n", options.id.c_str(), content.size());
}

// Refuses by kind first, then logs in, then removes in an order that depends on how the object is
// stored. Where two removals are needed, they are separate changes, so the order decides what is
// left if the second fails.
void deleteObject(ToolContext& context, const std::string& id) {
    CardSession session(context);
    auto remove = session.operation<DeleteObjectFunction>(SLOT_DELETE_OBJECT);
    CardObject object = existingObject(context, id);
    switch (object.kind) {
        case ObjectKind::PrivateExponent:
            // The exponent is not deleted alone, since its public key would stay behind; deleting
            // the key takes both.
            throw ToolError(id + " is the private exponent of key " + id.substr(1) + ": delete the key " +
                            id.substr(1));
        case ObjectKind::ObjectMapping:
            throw ToolError("object " + id + " is the host library's object mapping");
        case ObjectKind::ModuleRecord:
            throw ToolError("object " + id + " is the PKCS#11 module's record of object " +
                            host::recordKeyName(id)->cardId + ": delete that object");
        // These kinds go on to the removal below. There is no default label, so a compiler that
        // checks switches over enums can point out a kind added later.
        case ObjectKind::KeyPair:
        case ObjectKind::PublicKey:
        case ObjectKind::Certificate:
        case ObjectKind::Data:
            break;
    }
    session.logIn();
    // This test must come before those by kind: a certificate or key held in a record has no
    // second object to remove, and the branches below would go looking for one.
    if (object.inRecord) {
        // The whole object is its record: one change takes it off.
        requireSaved(remove(session.card(), id.c_str()));
        std::printf("%s %s deleted\n", kindName(object.kind), id.c_str());
        return;
    }
    if (object.kind == ObjectKind::Certificate) {
        // The certificate first, its record after it, as the module removes them.
        requireSaved(remove(session.card(), id.c_str()));
        requireSaved(remove(session.card(), host::objectRecordKey(id).c_str()));
        std::printf("certificate %s deleted\n", id.c_str());
        return;
    }
    // For the id "k1" this removes "pk1" and then "k1".
    if (object.kind == ObjectKind::PublicKey || object.kind == ObjectKind::KeyPair) {
        // The private half first: a public key left alone is harmless.
        requireSaved(remove(session.card(), ("p" + id).c_str()));
        requireSaved(remove(session.card(), id.c_str()));
        std::printf("key %s deleted\n", id.c_str());
        return;
    }
    // Only data objects outside a record get here; the other kinds have returned or thrown above.
    requireSaved(remove(session.card(), id.c_str()));
    std::printf("object %s deleted\n", id.c_str());
}

}  // namespace

// Each command has its own options object, shared between the parser, which fills it, and the
// callback, which runs after this function has returned.
void addObjectCommands(CLI::App& app, ToolContext& context) {
    auto listAsJson = std::make_shared<bool>(false);
    CLI::App* lister =
        app.add_subcommand("list", "List the card's objects: id, kind, label, size and, for keys, modulus bits");
    lister->add_flag("--json", *listAsJson, "as JSON");
    lister->callback([&context, listAsJson] { listObjects(context, *listAsJson); });

    auto reading = std::make_shared<ObjectOptions>();
    CLI::App* reader = app.add_subcommand("read", "Write a data object's bytes to a file or standard output");
    reader->add_option("ID", reading->id, "the object id")->required();
    reader->add_option("-o,--output", reading->file, "output file (default: standard output)");
    reader->callback([&context, reading] { readObject(context, *reading); });

    auto writing = std::make_shared<ObjectOptions>();
    CLI::App* writer = app.add_subcommand("write", "Store a file's bytes as a data object, new or replaced");
    writer->add_option("ID", writing->id, "the object id")->required();
    // The input has to be named, so a forgotten FILE is a usage error and not a silent wait on
    // standard input.
    writer->add_option("FILE", writing->file, "input file ('-': standard input)")->required();
    writer->callback([&context, writing] { writeObject(context, *writing); });

    // One id is enough for a key too: deleteObject derives the id of the private half from it.
    auto deleting = std::make_shared<std::string>();
    CLI::App* deleter = app.add_subcommand("delete", "Delete a data object, or a key with both its objects");
    deleter->add_option("ID", *deleting, "the object or key id")->required();
    deleter->callback([&context, deleting] { deleteObject(context, *deleting); });
}

}  // namespace tool
