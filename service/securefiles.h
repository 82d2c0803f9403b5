#pragma once

#include <QString>

#include <sys/types.h>

// File work that the root service does on behalf of a user inside that user's
// download directory. Nothing here follows a symbolic link below the user's
// home: every step opens the next component relative to the previous one with
// O_NOFOLLOW and checks what it got with fstat.
namespace SecureFiles {

// Copies every "*.deb" of `downloadDir`/`package` into `archiveDir` under its
// own name, mode 0644, owned by the service. `downloadDir` and the package
// directory must be directories owned by `owner`, and so must every archive
// (a regular file, not a link), not sparse and no larger than the "Size" the
// package indexes of apt's lists directory give for the stanza whose archive
// apt names so ("<package>_<version>_<architecture>.deb" with ":" as "%3a";
// an archive they do not list is refused). All sources are checked before the first
// copy is made, so a refusal touches nothing; a failure midway removes the
// copies made so far. False when there is no archive to copy.
bool copyOwnedArchives(const QString &downloadDir, const QString &package, uid_t owner,
                       const QString &archiveDir);

// Removes `downloadDir`/`package` with everything in it (like rm -rf), never
// following a link: a link is removed itself. `downloadDir` must be a
// directory owned by `owner`, and only directories of `owner` are emptied
// (what `owner` could not delete itself stays, and the answer is false). A
// missing directory counts as removed.
bool removeDownloadDir(const QString &downloadDir, const QString &package, uid_t owner);

} // namespace SecureFiles
