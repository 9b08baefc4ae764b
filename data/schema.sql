-- The station database. Every column is text and compares without regard to letter case, as
-- station, list and item names always have in this program.
CREATE TABLE radio (
  name    TEXT COLLATE NOCASE,
  url     TEXT COLLATE NOCASE,
  media   TEXT COLLATE NOCASE,
  address TEXT COLLATE NOCASE
);
CREATE TABLE address (
  address TEXT COLLATE NOCASE
);
CREATE TABLE time (
  starttm   TEXT COLLATE NOCASE,
  radioname TEXT COLLATE NOCASE,
  name      TEXT COLLATE NOCASE
);
CREATE TABLE ver (
  ver TEXT COLLATE NOCASE
);
-- Scheduled recordings: a station recorded from a start time for a length in minutes, on one
-- date or every day. starttm is "HH:mm" (24 hours), startdate "yyyy-MM-dd" or empty for a
-- daily item, minutes a whole number, sound "1" to hear it while it records, "0" to record
-- silently.
CREATE TABLE IF NOT EXISTS recordtime (
  radioname TEXT COLLATE NOCASE,
  starttm   TEXT COLLATE NOCASE,
  startdate TEXT COLLATE NOCASE,
  minutes   TEXT COLLATE NOCASE,
  sound     TEXT COLLATE NOCASE
);
-- The gentle start of a daily item of table time (by its name): its station rises from silence
-- to full level over this many seconds.
CREATE TABLE IF NOT EXISTS fadein (
  name    TEXT COLLATE NOCASE,
  seconds TEXT COLLATE NOCASE
);
-- The schema's version (see common/catalogueschema.h): raised with each migration.
PRAGMA user_version = 1;
