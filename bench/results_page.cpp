/*
 * Turns the samples of a benchmark run into one Markdown page. The entry point builds a Page,
 * whose write method first adds derived series to the samples and then lets the section methods
 * append to one shared string stream, so the order of the calls is the order of the page. Sections
 * look up medians and ratios by benchmark id and pass them through small text helpers. A missing
 * figure travels as an empty optional from the lookup to the cell, where it becomes the word null,
 * so a partial run still fills its tables.
 */
#include "bench/results_page.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "bench/benchmarks.h"

namespace bench {
namespace {

using Figure = std::optional<double>;

constexpr double kFlatLimit = 1.25;  // per-byte cost may not rise more than this as a token grows

// Takes seconds and picks the unit first, then the number of decimals from the scaled value, which
// keeps about three significant digits: 0.00123 becomes "1.23 ms" and 0.0456 becomes "45.6 ms".
// The unit is settled before rounding, so 0.0009996 shows as "1000 µs" and not as 1.00 ms.
std::string timeText(Figure seconds) {
    if (!seconds) return "null";
    double value = *seconds;
    const char* unit = "s";
    if (value < 1e-6) {
        value *= 1e9;
        unit = "ns";
    } else if (value < 1e-3) {
        value *= 1e6;
        unit = "µs";
    } else if (value < 1) {
        value *= 1e3;
        unit = "ms";
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, unit);
    return text;
}

// Two decimals below 10 and one from there on: 1.304 gives "1.30×", 12.34 gives "12.3×".
std::string ratioText(Figure ratio) {
    if (!ratio) return "null";
    char text[32];
    std::snprintf(text, sizeof text, *ratio < 10 ? "%.2f×" : "%.1f×", *ratio);
    return text;
}

// Zero bytes stands for an unknown file size, as tokenBytes returns it, and gives null here
// instead of a division by zero. For example 0.002 s over 1,000,000 bytes is 2.00 ns.
std::string perByteText(Figure seconds, std::size_t bytes) {
    if (!seconds || bytes == 0) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ns", *seconds * 1e9 / static_cast<double>(bytes));
    return text;
}

// Switches to MiB at exactly 1,048,576 bytes; below that, even small sizes are given in KiB, so
// 1536 bytes is "1.5 KiB".
std::string sizeText(std::size_t bytes) {
    char text[32];
    if (bytes >= (1u << 20)) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    } else {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    }
    return text;
}

// Expects a count that is not negative, since a minus sign would be grouped as if it were a digit.
std::string countText(int count) {
    std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three. For 12345 that
        // is at i = 2, with 5 - 2 = 3 digits left, giving "12,345"; the test on i keeps a comma
        // from leading a number such as 123.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// With one figure missing the other stands alone, so a target over two variants can still be
// judged when one of them was not run. The result is empty when both are missing.
Figure larger(Figure a, Figure b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// Built with positional braces in targets and scalingTargets, so the order of the fields matters.
// An initializer that stops early leaves atLeast false, which makes the limit an upper bound.
struct Target {
    std::string what;
    double limit = 0;
    Figure measured;
    std::string why;       // what the figures say about a miss
    bool atLeast = false;  // the figure must reach the limit, not stay under it
};

// Inverts a time per operation into whole operations per second, the added 0.5 rounding to
// nearest: 0.0004 s gives "2,500/s". Zero and negative times have no rate and give null. The rate
// has to fit an int.
std::string rateText(Figure secondsPerOperation) {
    if (!secondsPerOperation || *secondsPerOperation <= 0) return "null";
    return countText(static_cast<int>(1 / *secondsPerOperation + 0.5)) + "/s";
}

// Keeps references to the samples and the run description, so both must outlive it. The samples
// are not const because write adds the derived series to them. The stream is never cleared, so one
// Page is meant for one write.
class Page {
public:
    Page(Samples& samples, const RunDescription& run) : samples_(samples), run_(run) {}
    std::string write();

private:
    void deriveSeries();
    void targets();
    void privateKey();
    void keyGeneration();
    void tokenStore();
    void card();
    void scaling();
    void scalingTargets(std::vector<Target>& list);
    void meaning();
    void missing();
    void machine();
    void reproduce();

    Figure median(const std::string& id) const { return samples_.median(id); }
    Figure ratio(const std::string& id, const std::string& peer) const { return samples_.ratio(id, peer); }
    // Uses find because the map is const and a lookup must not add an entry. The 0 for an unknown
    // object count is what perByteText and perByteRise take as a missing size.
    std::size_t tokenBytes(int objects) const {
        auto found = run_.tokenBytes.find(objects);
        return found == run_.tokenBytes.end() ? 0 : found->second;
    }
    // The largest rise of per-byte cost from a smaller token to a larger
    // one, and the words that say between which sizes it lies.
    Figure perByteRise(const char* what, std::string* where) const;

    // Writes the cells as they are, without escaping, so a cell must not hold a vertical bar or a
    // line break or the table falls apart.
    void row(const std::vector<std::string>& cells) {
        out_ << "|";
        for (const std::string& cell : cells) out_ << " " << cell << " |";
        out_ << "\n";
    }
    // `align` has one letter per column: "l" for words, "r" for figures.
    void tableHead(const std::vector<std::string>& cells, const char* align) {
        row(cells);
        out_ << "|";
        // Reads one letter of align for every cell, so the string must be at least as long as the
        // list of headings. A letter other than "l" aligns to the right.
        for (std::size_t i = 0; i < cells.size(); ++i) out_ << (align[i] == 'l' ? " :-- |" : " --: |");
        out_ << "\n";
    }

    Samples& samples_;
    const RunDescription& run_;
    std::ostringstream out_;
};

// Has to run before any section, since targets, keyGeneration and tokenStore look up these ids
// like measured ones. The functions take their values in the order of the ids listed, so v[0]
// belongs to the first id.
void Page::deriveSeries() {
    for (int bits : run_.keyGenerationSizes) {
        // Subtracting within the samples, and not between two finished medians, gives a series
        // that ratio can set against OpenSSL's like any other.
        samples_.derive(keyGenerationId(bits, "driver-less-wait"), {keyGenerationId(bits, "driver"), kIdWaitId},
                        [](const std::vector<double>& v) { return v[0] - v[1]; });
    }
    for (int objects : run_.tokenSizes) {
        // The peer for Connect, which loads the file and saves it again: a plain read of 3 ms and
        // a plain save of 5 ms make a floor of 8 ms.
        samples_.derive(tokenStoreId(objects, "plain-read-save"),
                        {tokenStoreId(objects, "plain-read"), tokenStoreId(objects, "plain-save")},
                        [](const std::vector<double>& v) { return v[0] + v[1]; });
    }
}

// Compares every pair of sizes, not just the first and last, so a dip in the middle can't hide a
// rise: costs of 3, 2 and 2.6 ns a byte give 0.87 from end to end, but 1.3 for the last pair.
// Relies on tokenSizes being in ascending order. The result is below 1 when the cost falls
// throughout, and empty, with where untouched, when no pair has all its figures.
Figure Page::perByteRise(const char* what, std::string* where) const {
    Figure rise;
    for (std::size_t small = 0; small < run_.tokenSizes.size(); ++small) {
        for (std::size_t large = small + 1; large < run_.tokenSizes.size(); ++large) {
            int a = run_.tokenSizes[small], b = run_.tokenSizes[large];
            Figure ta = median(tokenStoreId(a, what)), tb = median(tokenStoreId(b, what));
            // Passes over a pair that lacks a time or a file size; the sizes are divisors just
            // below.
            if (!ta || !tb || tokenBytes(a) == 0 || tokenBytes(b) == 0) continue;
            double perByteA = *ta / static_cast<double>(tokenBytes(a));
            double perByteB = *tb / static_cast<double>(tokenBytes(b));
            // The first usable pair is always taken, then a strictly larger rise replaces it, so
            // of equal rises the earliest is described. Example: 0.002 s for 1,000,000 bytes is 2
            // ns a byte and 0.030 s for 10,000,000 bytes is 3 ns, a rise of 1.5, which is over the
            // limit of 1.25.
            if (!rise || perByteB / perByteA > *rise) {
                rise = perByteB / perByteA;
                *where = "from " + perByteText(*ta, tokenBytes(a)) + " a byte at " + countText(a) + " objects to " +
                         perByteText(*tb, tokenBytes(b)) + " at " + countText(b);
            }
        }
    }
    return rise;
}

// The derived series come first because the targets at the top of the page already use them. The
// list of missing figures comes last because the introduction refers the reader to the end of the
// page.
std::string Page::write() {
    deriveSeries();
    out_ << "# Benchmark results\n\n"
         << "Written by `scripts/bench` from the run of " << run_.startedAt << " (" << run_.rounds << " rounds, "
         << static_cast<int>(run_.minutes * 60 + 0.5) << " s of benchmarking); the command rewrites this page "
         << "on every run. A figure is the median over the rounds; a ratio is the median over the rounds of "
         << "the ratio of two figures timed in the same round. `null` marks a figure the run could not take "
         << "(see the end of the page).\n\n";
    targets();
    privateKey();
    keyGeneration();
    tokenStore();
    card();
    scaling();
    meaning();
    machine();
    reproduce();
    missing();
    return out_.str();
}

// Works in two passes: it collects the targets in the order they are to be shown, then judges and
// prints them in one loop. Each explanation is composed before the outcome is known and printed
// just for a target that misses, so its wording may assume a miss.
void Page::targets() {
    std::vector<Target> list;
    for (int bits : run_.keySizes) {
        std::string openssl = privateKeyId(bits, "openssl");
        // Takes the worse of the two strip settings, so the target holds when both variants that
        // were measured stay within 1.3 times OpenSSL.
        Target target{"`ApplyPrivateKey` at " + std::to_string(bits) + " bits vs OpenSSL, cached key", 1.3,
                      larger(ratio(privateKeyId(bits, "driver-raw"), openssl),
                             ratio(privateKeyId(bits, "driver-strip"), openssl)),
                      ""};
        target.why = "the exponentiations are OpenSSL's own and the driver keeps the prepared key; what it "
                     "adds at every call is the reading of the key's two objects, a fresh random pool, a fresh "
                     "blinding factor with its inverse (OpenSSL squares the one it keeps) and the conversions "
                     "between Crypto++'s integers and OpenSSL's";
        list.push_back(target);
    }
    {
        std::string softhsm = privateKeyId(2048, "softhsm");
        Target target{"`ApplyPrivateKey` at 2048 bits vs SoftHSM2 `C_Sign`", 1.0,
                      larger(ratio(privateKeyId(2048, "driver-raw"), softhsm),
                             ratio(privateKeyId(2048, "driver-strip"), softhsm)),
                      ""};
        // Breaks the comparison into steps, Crypto++ against SoftHSM2, SoftHSM2 against OpenSSL
        // and the driver against Crypto++, so a miss can be traced to the library or to the
        // driver. A step that was not measured reads null inside the sentence.
        target.why = "Crypto++'s own `CalculateInverse` with a cached key is " +
                     ratioText(ratio(privateKeyId(2048, "cryptopp-cached"), softhsm)) +
                     " SoftHSM2's `C_Sign` (itself " + ratioText(ratio(softhsm, privateKeyId(2048, "openssl"))) +
                     " OpenSSL's raw operation); the driver is " +
                     ratioText(ratio(privateKeyId(2048, "driver-raw"), privateKeyId(2048, "cryptopp-cached"))) +
                     " that cached Crypto++ operation";
        list.push_back(target);
    }
    for (int bits : run_.keyGenerationSizes) {
        std::string openssl = keyGenerationId(bits, "openssl");
        // Uses the series from deriveSeries, because the fixed wait for an object id is no part of
        // making a key and would swamp the comparison at small sizes.
        Target target{"`GenerateKeyPair` at " + std::to_string(bits) + " bits, id wait aside, vs OpenSSL", 1.0,
                      ratio(keyGenerationId(bits, "driver-less-wait"), openssl), ""};
        target.why = "Crypto++'s key generation alone is " + ratioText(ratio(keyGenerationId(bits, "cryptopp"), openssl)) +
                     " OpenSSL's: the driver generates with Crypto++";
        list.push_back(target);
    }
    scalingTargets(list);
    for (int objects : run_.tokenSizes) {
        std::string plain = tokenStoreId(objects, "plain-save");
        Target target{"save (`UpdateObject`) of " + countText(objects) + " objects vs plain write, flush, rename",
                      1.5, ratio(tokenStoreId(objects, "update-object"), plain), ""};
        // Splits the cost in two: the plain save with a folder flush over the plain save shows
        // what the extra flush costs, and the driver over the save with that flush shows what is
        // left for the driver's own work.
        target.why = "the folder flush after the rename (which the driver does and the plain save does not) makes "
                     "the plain save " +
                     ratioText(ratio(tokenStoreId(objects, "plain-save-folder"), plain)) + "; the driver is " +
                     ratioText(ratio(tokenStoreId(objects, "update-object"), tokenStoreId(objects, "plain-save-folder"))) +
                     " a plain save with that flush, the rest being the text coding of every entry";
        list.push_back(target);
    }
    // These two hold the growth of the cost against kFlatLimit, not a peer. The first letter picks
    // the word shown, "u" of update-object giving "save".
    for (const char* what : {"update-object", "load"}) {
        std::string where;
        Figure rise = perByteRise(what, &where);
        // When no pair of sizes could be compared, where stays empty, but then the figure is empty
        // too and the unfinished sentence is not printed.
        list.push_back({std::string(what[0] == 'u' ? "save" : "load") +
                            " cost per byte, largest rise from a smaller token to a larger",
                        kFlatLimit, rise, "it rises " + where});
    }

    out_ << "## Targets\n\n";
    tableHead({"target", "limit", "measured", "holds", "misses by", "what the figures say"}, "lrrlrl");
    for (const Target& target : list) {
        // These defaults are what a target without a figure shows: it counts neither as held nor
        // as missed.
        std::string holds = "null", misses = "", why = "";
        if (target.measured) {
            // A figure equal to its limit holds in both directions. The comparison uses the full
            // value, not the rounded text in the table.
            bool ok = target.atLeast ? *target.measured >= target.limit : *target.measured <= target.limit;
            holds = ok ? "yes" : "**no**";
            if (!ok) {
                char text[32];
                // The miss is measured relative to the limit: 1.43 against at most 1.30 is 10%,
                // and 2.8 against at least 3.5 is 20%.
                double percent = target.atLeast ? (1 - *target.measured / target.limit) * 100
                                                : (*target.measured / target.limit - 1) * 100;
                // A narrow miss would otherwise round to "0%" beside a "no". With a limit of 1.5,
                // a figure of 1.504 prints as "1.50×", and "<1%" shows that it is still over. That
                // format ignores the extra argument, which printf allows.
                std::snprintf(text, sizeof text, percent < 1 ? "<1%%" : "%.0f%%", percent);
                misses = text;
                why = target.why;
            }
        }
        char limit[32];
        std::snprintf(limit, sizeof limit, target.atLeast ? "≥ %.2f×" : "≤ %.2f×", target.limit);
        row({target.what, limit, ratioText(target.measured), holds, misses, why});
    }
    out_ << "\n";
}

// One row for each party at each key size, against three references. A reference's own row is
// divided by itself and should read 1.00×, which is a quick check on the table.
void Page::privateKey() {
    out_ << "## Private-key operation\n\n"
         << "The same key and the same ciphertext (a PKCS #1 v1.5 encryption block) for every party. The driver "
         << "is called through its table and reads the key's two objects at every call, keeping the key it "
         << "prepared from them while they stay the same; the peers keep their key ready. Above 2048 bits the "
         << "driver raises the two halves of the operation side by side on two threads, the peers one after "
         << "the other on one.\n\n";
    tableHead({"key", "operation", "time", "× OpenSSL", "× Crypto++ cached", "× SoftHSM2"}, "llrrrr");
    struct Who {
        const char* id;
        const char* label;
    };
    // The ids here are repeated in missing; a party added in one place and not the other would
    // show null without an entry at the end of the page.
    const Who parties[] = {
        {"driver-raw", "driver `ApplyPrivateKey`, strip flag clear"},
        {"driver-strip", "driver `ApplyPrivateKey`, strip flag set"},
        {"openssl", "OpenSSL `EVP_PKEY_decrypt`, no padding, cached key"},
        {"cryptopp-cached", "Crypto++ `CalculateInverse`, cached key and pool"},
        {"cryptopp-rebuild", "Crypto++ `Initialize(n, e, d)`, new pool, `CalculateInverse`, every call"},
        {"softhsm", "SoftHSM2 `C_SignInit` + `C_Sign`, `CKM_RSA_X_509`"},
    };
    for (int bits : run_.keySizes) {
        for (const Who& who : parties) {
            std::string id = privateKeyId(bits, who.id);
            // The ratios are looked up, not computed from the times printed beside them, and the
            // two can differ. Rounds of 2, 3 and 4 against 1, 2 and 1 have medians 3 and 1, yet
            // their ratios 2, 1.5 and 4 have the median 2.
            row({std::to_string(bits), who.label, timeText(median(id)),
                 ratioText(ratio(id, privateKeyId(bits, "openssl"))),
                 ratioText(ratio(id, privateKeyId(bits, "cryptopp-cached"))),
                 ratioText(ratio(id, privateKeyId(bits, "softhsm")))});
        }
    }
    out_ << "\n";
}

// Shows the whole call and the call less the id wait side by side; the second row comes from
// deriveSeries and is the one the target uses.
void Page::keyGeneration() {
    out_ << "## Key generation\n\n"
         << "Public exponent 17 everywhere. Every `GenerateKeyPair` also waits 999 ms for its new object id and "
         << "saves the token twice; the id wait, timed on its own as an `AddObject` with an empty value (which "
         << "only makes an id), was " << timeText(median(kIdWaitId))
         << ", and the row \"less the id wait\" takes it out round by round. Key generation times vary widely "
         << "from draw to draw with the luck of the prime search.\n\n";
    tableHead({"key", "operation", "time", "× OpenSSL"}, "llrr");
    for (int bits : run_.keyGenerationSizes) {
        std::string openssl = keyGenerationId(bits, "openssl");
        row({std::to_string(bits), "driver `GenerateKeyPair`, whole call", timeText(median(keyGenerationId(bits, "driver"))),
             ratioText(ratio(keyGenerationId(bits, "driver"), openssl))});
        row({std::to_string(bits), "driver `GenerateKeyPair`, less the id wait",
             timeText(median(keyGenerationId(bits, "driver-less-wait"))),
             ratioText(ratio(keyGenerationId(bits, "driver-less-wait"), openssl))});
        // OpenSSL is the reference of this table, so its ratio is fixed text and not a lookup.
        row({std::to_string(bits), "OpenSSL `EVP_PKEY_generate`", timeText(median(openssl)), "1.00×"});
        row({std::to_string(bits), "Crypto++ `GenerateRandomWithKeySize` alone",
             timeText(median(keyGenerationId(bits, "cryptopp"))), ratioText(ratio(keyGenerationId(bits, "cryptopp"), openssl))});
    }
    out_ << "\n";
}

// Four tables over the same token sizes, each setting the driver against a floor for the same
// file. The last string passed to each tableHead must keep one letter per column when columns are
// added or removed, and the cells of row must follow the same order.
void Page::tokenStore() {
    out_ << "## Token store\n\n"
         << "Tokens of 1 KiB objects (2 KiB of hex text each in the file). A save is an `UpdateObject` of one "
         << "object, which writes the whole token file anew (new file, flush, rename, folder flush); its floor is "
         << "a plain write, flush and rename of the same bytes. `Connect` loads the whole file and saves it "
         << "again; its floor is a plain read plus a plain save. The load alone is the utility library's load "
         << "that `Connect` calls, against a plain read of the file.\n\n"
         << "### Save\n\n";
    tableHead({"objects", "file", "`UpdateObject`", "plain save", "× plain", "plain save + folder flush", "× that",
               "per byte"},
              "rrrrrrrr");
    for (int objects : run_.tokenSizes) {
        std::string update = tokenStoreId(objects, "update-object");
        row({countText(objects), sizeText(tokenBytes(objects)), timeText(median(update)),
             timeText(median(tokenStoreId(objects, "plain-save"))),
             ratioText(ratio(update, tokenStoreId(objects, "plain-save"))),
             timeText(median(tokenStoreId(objects, "plain-save-folder"))),
             ratioText(ratio(update, tokenStoreId(objects, "plain-save-folder"))),
             perByteText(median(update), tokenBytes(objects))});
    }
    out_ << "\n### Load\n\n";
    tableHead({"objects", "file", "`Connect`", "plain read + save", "× that", "load alone", "plain read", "× plain",
               "load per byte"},
              "rrrrrrrrr");
    for (int objects : run_.tokenSizes) {
        std::string connect = tokenStoreId(objects, "connect");
        std::string load = tokenStoreId(objects, "load");
        row({countText(objects), sizeText(tokenBytes(objects)), timeText(median(connect)),
             timeText(median(tokenStoreId(objects, "plain-read-save"))),
             ratioText(ratio(connect, tokenStoreId(objects, "plain-read-save"))), timeText(median(load)),
             timeText(median(tokenStoreId(objects, "plain-read"))),
             ratioText(ratio(load, tokenStoreId(objects, "plain-read"))),
             perByteText(median(load), tokenBytes(objects))});
    }
    out_ << "\n### Load before and after its text scanner\n\n"
         << "The previous load appended every byte of a key or value on its own and searched for every entry "
         << "from the root; it is kept in the benchmarks (same files, same run, same reading of the file) so "
         << "that the change stays measured.\n\n";
    tableHead({"objects", "previous load", "× plain read", "load now", "× plain read", "now ÷ previous"}, "rrrrrr");
    for (int objects : run_.tokenSizes) {
        std::string previous = tokenStoreId(objects, "previous-load");
        std::string load = tokenStoreId(objects, "load");
        std::string plain = tokenStoreId(objects, "plain-read");
        // The last ratio has the current load on top, so a value below 1 means it is faster than
        // the previous one: 0.25× is four times as fast.
        row({countText(objects), timeText(median(previous)), ratioText(ratio(previous, plain)),
             timeText(median(load)), ratioText(ratio(load, plain)), ratioText(ratio(load, previous))});
    }
    out_ << "\n### One object read and changed\n\n"
         << "What a single caller pays per operation on a token of that size: `ReadObject` of one 1 KiB object "
         << "beside SoftHSM2's `C_GetAttributeValue` of its 1 KiB `CKA_VALUE`, and `UpdateObject` of one "
         << "1 KiB object beside the plain save of the same file.\n\n";
    tableHead({"objects", "`ReadObject`", "× SoftHSM2 read", "`UpdateObject`", "× plain save"}, "rrrrr");
    for (int objects : run_.tokenSizes) {
        std::string read = tokenStoreId(objects, "read-object");
        std::string update = tokenStoreId(objects, "update-object");
        // The SoftHSM2 read has a single id without a token size, so every row is divided by the
        // same series and the column shows how the driver's read changes with the size of the
        // token.
        row({countText(objects), timeText(median(read)), ratioText(ratio(read, kSoftHsmReadId)),
             timeText(median(update)), ratioText(ratio(update, tokenStoreId(objects, "plain-save")))});
    }
    out_ << "\n";
}

void Page::card() {
    out_ << "## Card operations\n\n";
    tableHead({"operation", "time", "peer", "peer time", "× peer"}, "lrlrr");
    row({"`VerifyPIN`, right PIN (the PIN hash)", timeText(median(kVerifyPinId)), "SoftHSM2 `C_Login` + `C_Logout`",
         timeText(median(kSoftHsmLoginId)), ratioText(ratio(kVerifyPinId, kSoftHsmLoginId))});
    row({"`ReadObject`, 1 KiB object", timeText(median(kReadObjectId)),
         "SoftHSM2 `C_GetAttributeValue` of a 1 KiB `CKA_VALUE`", timeText(median(kSoftHsmReadId)),
         ratioText(ratio(kReadObjectId, kSoftHsmReadId))});
    out_ << "\n";
}

// A speed-up is the time per operation of one worker over that of all the
// workers together, both from the same round.
void Page::scalingTargets(std::vector<Target>& list) {
    // Without worker counts there is nothing to compare, and back on an empty vector would be
    // undefined. scaling has the same guard, so the targets and the section disappear together.
    if (run_.workerCounts.empty()) return;
    // Takes the last entry as the largest count, so workerCounts must be in ascending order.
    int most = run_.workerCounts.back();
    for (const char* who : {"driver-threads", "driver-processes"}) {
        // The prefix "driver-" is seven characters long, so index 7 is the first letter of the
        // kind: "t" for threads, "p" for processes.
        bool threads = who[7] == 't';
        std::string one = scalingId(run_.scalingBits, who, 1);
        const char* openssl = threads ? "openssl-threads" : "openssl-processes";
        // The time for one worker is on top, so larger is better and atLeast is set: 2.0 ms alone
        // against 0.5 ms an operation together is a speed-up of 4, which reaches the 3.5.
        Target target{"`ApplyPrivateKey` at " + std::to_string(run_.scalingBits) + " bits, " + std::to_string(most) +
                          (threads ? " threads on one card handle" : " processes on one token") + " vs one",
                      3.5, ratio(one, scalingId(run_.scalingBits, who, most)), "", true};
        target.why = "OpenSSL's raw operation, the same way, speeds up " +
                     ratioText(ratio(scalingId(run_.scalingBits, openssl, 1), scalingId(run_.scalingBits, openssl, most))) +
                     ": what neither gains is the machine's (other work on its cores, a shared clock)";
        list.push_back(target);
    }
}

void Page::scaling() {
    if (run_.workerCounts.empty()) return;
    int bits = run_.scalingBits;
    out_ << "## Workers at once\n\n"
         << "The private-key operation at " << bits << " bits on 1 to " << run_.workerCounts.back()
         << " workers at once: threads of one process calling the driver's `ApplyPrivateKey` on one card "
            "handle, or processes forked after the driver was loaded, each on the same token; OpenSSL's raw "
            "operation with a cached key (`EVP_PKEY_decrypt`, no padding, one context per worker) the same "
            "way, which is what `openssl speed -multi N` measures. All workers start at once; a figure is "
            "every worker's operations over the time until the last one ends. The speed-up is over one "
            "worker in the same round. These figures depend more than any other on the rest of the "
            "machine's work: taken while other work runs, they are provisional.\n\n";
    tableHead({"workers", "driver threads", "speed-up", "OpenSSL threads", "speed-up", "driver ÷ OpenSSL",
               "driver processes", "speed-up", "OpenSSL processes", "speed-up", "driver ÷ OpenSSL"},
              "rrrrrrrrrrr");
    for (int workers : run_.workerCounts) {
        std::vector<std::string> cells = {std::to_string(workers)};
        for (const char* kind : {"threads", "processes"}) {
            // The temporary string lives until the end of the full statement, so the pointer from
            // c_str stays valid for the call.
            std::string driver = scalingId(bits, (std::string("driver-") + kind).c_str(), workers);
            std::string openssl = scalingId(bits, (std::string("openssl-") + kind).c_str(), workers);
            for (const std::string& id : {driver, openssl}) {
                // Swaps the worker count after the last slash for 1, turning an id that ends in
                // "/8" into one that ends in "/1". This depends on scalingId putting the count
                // last.
                std::string one = id.substr(0, id.rfind('/') + 1) + "1";
                cells.push_back(rateText(median(id)));
                cells.push_back(ratioText(ratio(one, id)));
            }
            // A rate ratio: OpenSSL's time per operation over the driver's.
            cells.push_back(ratioText(ratio(openssl, driver)));
        }
        // The row has 11 cells, as the heading does: the worker count, then for each kind two
        // rates with their speed-ups and one ratio, 1 + 2 × 5.
        row(cells);
    }
    out_ << "\n";
}

void Page::meaning() {
    // Apart from the flatness limit this is fixed text: durations, exponent and setup are not read
    // from the run, so a change to the benchmarks has to be carried over here by hand. The limit
    // comes from kFlatLimit, which keeps the prose and the targets in agreement.
    out_ << "## What the figures mean\n\n"
         << "- Times are wall-clock time per operation on one thread, as Google Benchmark measures them with "
            "real time; each benchmark runs for at least 0.15 to 0.2 s per round, key generation for a fixed "
            "number of draws per round.\n"
         << "- The whole suite runs once per round, the driver's benchmarks beside their peers', so a slow "
            "moment of the machine falls on both sides of a ratio. Medians over rounds keep one slow round "
            "from moving a figure.\n"
         << "- The driver is reached as a host reaches it: `libferrandel.so` loaded at run time, every call "
            "through the table that `GetFunctionList` fills. Its trace is off.\n"
         << "- The keys are made by OpenSSL at the start of the run (public exponent 65537) and imported "
            "into the driver (`PutKeyPair`), into Crypto++ and into a new SoftHSM2 token (all CRT values). "
            "Every party's result is checked against OpenSSL's before it is timed.\n"
         << "- SoftHSM2 runs from its Debian package with a token folder of its own, made for the run; its "
            "key and data object are token objects, as the driver's are.\n"
         << "- Token store figures depend on the disk: a flush (`fsync`) costs what the storage under the "
            "token folder makes it cost, and it is the same for the driver and the plain peers.\n"
         << "- \"Per byte\" divides a time by the size of the token file. A cost that grows with the file and "
            "nothing more is flat or falls (fixed costs spread over more bytes); a rise from a smaller token to "
            "a larger one beyond " << ratioText(kFlatLimit) << " counts as not flat.\n\n";
}

void Page::machine() {
    out_ << "## Machine\n\n";
    // A Markdown table needs a heading row, so this one has empty cells.
    tableHead({"", ""}, "ll");
    for (const auto& [label, value] : run_.machine) row({label, value});
    out_ << "\n";
}

void Page::reproduce() {
    out_ << "## How to reproduce\n\n"
         << "```\nscripts/bench\n```\n\n"
         << "installs what is missing (`softhsm2`, `libssl-dev`, `libbenchmark-dev`, `libp11-kit-dev` and the "
            "build's own packages), builds a Release build in `build-bench/`, runs every benchmark for the "
            "rounds and writes this page. `scripts/bench --rounds 3` makes a quicker, noisier run; "
            "arguments of Google Benchmark (`--benchmark_filter=rsa/`) pass through, and figures left out "
            "show as `null`. Run it on an idle machine: other work on the cores moves the figures.\n\n";
}

// Builds the ids of the measured series again and reports those without a figure. Derived series
// are left out, since they lack a value when one of their listed inputs does. A benchmark added to
// a table belongs in these lists too.
void Page::missing() {
    std::vector<std::string> lines;
    std::vector<std::string> ids;
    for (int bits : run_.keySizes) {
        for (const char* who : {"driver-raw", "driver-strip", "openssl", "cryptopp-cached", "cryptopp-rebuild", "softhsm"}) {
            ids.push_back(privateKeyId(bits, who));
        }
    }
    ids.push_back(kIdWaitId);
    for (int bits : run_.keyGenerationSizes) {
        for (const char* who : {"driver", "openssl", "cryptopp"}) ids.push_back(keyGenerationId(bits, who));
    }
    for (int objects : run_.tokenSizes) {
        for (const char* what : {"read-object", "update-object", "plain-save", "plain-save-folder", "connect", "load",
                                 "previous-load", "plain-read"}) {
            ids.push_back(tokenStoreId(objects, what));
        }
    }
    for (const char* id : {kVerifyPinId, kSoftHsmLoginId, kReadObjectId, kSoftHsmReadId}) ids.push_back(id);
    for (const char* who : {"driver-threads", "driver-processes", "openssl-threads", "openssl-processes"}) {
        for (int workers : run_.workerCounts) ids.push_back(scalingId(run_.scalingBits, who, workers));
    }
    for (const std::string& id : ids) {
        // A recorded error is reported first, even if other rounds gave the series a median; "not
        // run" is for a series with neither, such as one left out by a filter.
        std::string error = samples_.error(id);
        if (!error.empty()) {
            lines.push_back("- `" + id + "`: " + error);
        } else if (!median(id)) {
            lines.push_back("- `" + id + "`: not run");
        }
    }
    if (lines.empty()) return;
    out_ << "## Figures the run could not take\n\n";
    for (const std::string& line : lines) out_ << line << "\n";
    out_ << "\n";
}

}  // namespace

// A new Page for each call starts with an empty stream. The derived series stay behind in the
// caller's samples.
std::string resultsPage(Samples& samples, const RunDescription& run) {
    return Page(samples, run).write();
}

}  // namespace bench
