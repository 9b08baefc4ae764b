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
