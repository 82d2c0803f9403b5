#pragma once

// The service creates the store's database files and every missing table in
// them (the statements live in client/database/schema.h).

// Opens the eight connections that hold tables, creates what is missing and
// closes them again. False, with nothing created, when a connection does not
// open. Takes no lock file, so it may overlap with a running client's reads.
bool createTables();

// Drops and registers all connections again, so that later opens read
// database files that were replaced on disk, then createTables().
bool reopenDatabases();
