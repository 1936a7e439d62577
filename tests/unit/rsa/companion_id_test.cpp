/*
 * Checks how makeCompanionId derives an id from a table of object ids, and that it refuses those
 * too long for a buffer of kCompanionIdSize characters.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "rsa/companion_id.h"

namespace {

TEST(CompanionId, FollowsTheHashRuleAndRefusesWhatDoesNotFit) {
    struct Case {
        std::string objectId;
        bool fits;
        std::string companionId;
    } cases[] = {
        {"1766415023-12345", true, "p1766415023-12345"},
        {"slot#1766415023-12345", true, "p1766415023-12345"},
        {"a#b#c", true, "pb#c"},  // only the first "#" counts
        {"#", true, "p"},
        {"", true, "p"},
        {std::string(254, 'x'), true, "p" + std::string(254, 'x')},
        {"slot#" + std::string(254, 'x'), true, "p" + std::string(254, 'x')},
        {std::string(255, 'x'), false, ""},
        {"slot#" + std::string(1000, 'x'), false, ""},
    };
    for (const Case& c : cases) {
        char buffer[rsa::kCompanionIdSize];
        // Filled so that neither the terminator nor an untouched first character can come from
        // earlier contents: the longest accepted result is 255 characters and its terminator.
        std::fill(std::begin(buffer), std::end(buffer), '?');
        EXPECT_EQ(c.fits, rsa::makeCompanionId(c.objectId.c_str(), buffer)) << c.objectId.size();
        if (c.fits) {
            EXPECT_EQ(c.companionId, std::string(buffer));
        } else {
            EXPECT_EQ('?', buffer[0]) << "a refused id leaves the buffer alone";
        }
    }
}

}  // namespace
