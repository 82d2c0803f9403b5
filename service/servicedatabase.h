#pragma once

// The service creates the store's database files and every missing table in
// them (the statements live in client/database/schema.h).

// Creates the application directory's "data" directory (0755) when missing,
// opens the eight connections that hold tables, creates what is missing and
// closes them again. False, with no table created, when the directory cannot
// be made or a connection does not open. Takes no lock file, so it may overlap with a running client's reads.
bool createTables();

// Drops and registers all connections again, so that later opens read
// database files that were replaced on disk, then createTables().
bool reopenDatabases();
