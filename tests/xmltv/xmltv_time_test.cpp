#include "xmltv/xmltv_time.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2026-01-01 00:00:00 UTC, in seconds since 1970.
constexpr int64_t kNewYear = 1767225600;

TEST(XmltvInstant, ReadsTheZoneAndTellsWhatIsNoTime) {
  struct Case {
    std::string time;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"20260101000000 +0000", true, kNewYear},
      {"20260101000000", true, kNewYear},  // no zone: UTC
      {"202601010000", true, kNewYear},    // no seconds
      {"20260101010000 +0100", true, kNewYear},
      {"20251231190000 -0500", true, kNewYear},
      {"20260101053000+0530", true, kNewYear},  // no blank before the zone
      {"20260101000059", true, kNewYear + 59},
      {"20240229120000 +0000", true, 1709208000},  // a leap day
      {"20250229120000 +0000", false, 0},          // none that year
      {"20261301000000", false, 0},
      {"20260101240000", false, 0},
      {"20260101006000", false, 0},
      {"20260101000060", false, 0},
      {"2026010100", false, 0},  // too short
      {"2026", false, 0},
      {"", false, 0},
      // Named zones, as XMLTV's own examples write them.
      {"20260101000000 GMT", true, kNewYear},
      {"20260101000000 UTC", true, kNewYear},
      {"20260101000000 UT", true, kNewYear},
      {"20260101000000Z", true, kNewYear},
      {"20260101010000 BST", true, kNewYear},
      {"20260101010000 cet", true, kNewYear},
      {"20260101020000 CEST", true, kNewYear},
      {"20260101030000 EEST", true, kNewYear},
      {"20251231190000 EST", true, kNewYear},
      {"20251231200000 EDT", true, kNewYear},
      {"20251231160000 PST", true, kNewYear},
      {"20251231180000 MDT", true, kNewYear},
      {"20260101000000 WET", true, kNewYear},
      {"20260101000000 XYZ", false, 0},  // another name: not comparable
      {"20260101000000 GMTX", false, 0},
      {"20260101000000 GMT ", false, 0},
      {"20260101000000 +01", false, 0},
      {"20260101000000 +0160", false, 0},
      {"20260101000000 +0000x", false, 0},
      {"2026-01-01 00:00", false, 0},
      {"202601010000005", false, 0},  // a digit too many
  };
  DayCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Without and with a cache, and again with the cache full of that day.
    for (DayCache* with : {static_cast<DayCache*>(nullptr), &cache, &cache}) {
      int64_t seconds = -1;
      EXPECT_EQ(XmltvInstant(c.time, seconds, with), c.ok);
      if (c.ok) {
        EXPECT_EQ(seconds, c.seconds);
      }
    }
  }
}

TEST(XmltvInstant, CacheGivesEachDayItsOwnNumber) {
  DayCache cache;
  int64_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(XmltvInstant("20261231230000", a, &cache));
  ASSERT_TRUE(XmltvInstant("20270101000000", b, &cache));
  ASSERT_TRUE(XmltvInstant("20261231230000", c, &cache));
  EXPECT_EQ(b - a, 3600);
  EXPECT_EQ(c, a);
}

}  // namespace
