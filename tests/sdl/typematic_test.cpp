// The window's typematic on the cases the page's test runs too (src/common/typematic_cases.json).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "typematic.h"

namespace volley {
namespace {

// Feeds each case's looks, a time in microseconds and whether the key is held, to a new Typematic
// and compares the times at which a press was due.
TEST(Typematic, EachCaseGivesItsPresses) {
    std::ifstream in(VOLLEY_TYPEMATIC_CASES);
    ASSERT_TRUE(in) << VOLLEY_TYPEMATIC_CASES;
    const nlohmann::json cases = nlohmann::json::parse(in)["cases"];
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        std::vector<std::pair<std::int64_t, bool>> looks;
        if (c.contains("looks")) {
            for (const auto& l : c["looks"])
                looks.emplace_back(l[0].get<std::int64_t>(), l[1].get<bool>());
        } else {
            // A case without looks is a key held throughout, looked at from 0 up to and including
            // until_us. The step must be above zero or the loop would not end.
            for (std::int64_t t = 0; t <= c["until_us"].get<std::int64_t>();
                 t += c["every_us"].get<std::int64_t>())
                looks.emplace_back(t, true);
        }
        Typematic typematic;
        std::vector<std::int64_t> presses;
        for (const auto& [us, held] : looks)
            if (typematic.press_due(us, held)) presses.push_back(us);
        EXPECT_EQ(presses, c["presses"].get<std::vector<std::int64_t>>());
    }
}

}  // namespace
}  // namespace volley
