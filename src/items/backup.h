#pragma once
// Backups, export and import of the item list: the service (backup_service.h) and the
// parts it is made of, for callers that use several of them.
//
//   backup_names.h        the names of the files of each kind, of generations and kept lists
//   backup_text.h         the text of a backup file, and its lines read back into records
//   backup_file_reader.h  a file read line by line, regular files only, bounded lines
//   backup_import.h       the records an import file gives, and how many
//   backup_listing.h      the backups of the data folder, the start-up import's choice
//   backup_generations.h  replacing a file while keeping the replaced one
//   whole_day_file.h      the day's file, appended to
//   list_change_log.h     the rows the list's changes touched, which the day's file looks at
//   byte_digest.h         a digest of bytes fed in parts (is a file still what was read?)
//   backup_schedule.h     the timer of the automatic backups
//   record_field_count.h  a record line's field count, without splitting it

#include "items/backup_import.h"
#include "items/backup_listing.h"
#include "items/backup_service.h"
