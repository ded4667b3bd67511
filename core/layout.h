#pragma once

#include <QString>

// The folder layout of the program tree. Every path of the tree is built
// by a getter here; no other code spells one. Pieces join with "/"; only
// GetAppDir, GetUsrDir, GetProfilesDir and GetSendmailDir end in "/".
// Getters never fail: those that create their folder return the path even
// when the folder could not be made.

// The program folder with a trailing "/".
QString GetAppDir();
// Tests point the root at a throwaway tree; "" returns to the program's own.
void SetAppDirForTests(const QString& dir);
// The program file's name without its folder.
QString GetExeName();

QString GetUsrDir();       // root + "usr/"
QString GetUsrGoDir();     // root + "usr/go" (GOPATH)
QString GetProcDir();      // root + "usr/proc", created
QString GetTmpDir();       // root + "tmp"
QString GetCachedDir();    // root + "tmp/cached", created
QString GetDownloadsDir(); // root + "tmp/downloads", created
QString GetSslDir();       // root + "etc/ssl", created
QString GetCaCertPemPath();
QString GetPhpIniTemplatePath(); // usr/tpl/php.ini.tpl
QString GetPhpPearDir();         // etc/php/pear, PHP's include folder
QString GetSendmailDir(); // root + "bin/sendmail/", goes to the clipboard as it is
QString GetMailCodeFile();
QString GetComposerDir();
QString GetNgrokExe();

// Programs of the tree; a missing one reads as not installed.
QString GetDBeaverExe();
QString GetHeidiSqlExe();
// bin/robomongo/robomongo, else bin/robomongo/robo3t, else bin/robo3t/robo3t (untested).
QString GetRobomongoExe();
QString GetSublimeExe();
QString GetVsCodeExe();
QString GetNotepadPPExe();
QString GetTailBlazerExe();
QString GetWinScpExe();
QString GetLiteIdeExe();
QString GetEclipseExe();
// The first sub-folder of bin/sts-bundle, sorted without case, whose name
// holds "sts-" (any case), + "/SpringToolSuite4"; "" when there is none.
QString GetStsExe();

// Web tools under etc/apps.
bool HasPhpMyAdmin();
bool HasPhpMyAdmin6();
QString GetPhpMyAdminDir();
QString GetPhpMyAdmin6Dir();
QString GetPhpRedisAdminDir();
QString GetPhpMyAdminConfig();
QString GetPhpMyAdmin6Config();
QString GetPhpMyAdminSampleConfig();
QString GetPhpMyAdmin6SampleConfig();
QString GetPhpRedisAdminConfig();
QString GetPhpRedisAdminSampleConfig();

// usr/bin/stop-mongod.sh, copied first from the shipped template when missing.
QString GetStopMongodBat();
// GetUsrDir + name; the shipped Procfile template is copied there (never
// over a file) unless the Procfile's deletion marker exists.
QString GetProcfilePath(const QString& name);
QString GetDeletedMarker(const QString& name); // root + "usr/" + name + ".del"
// usr/proc/<name>.sh when the user made one, else usr/proc/auto.<name>.sh.
QString GetProcCmdPath(const QString& name);

// The preference "DataDir", or root + "data" when it is empty.
QString GetDataDir();
// Creates dir; when it still does not exist, resets "DataDir" to root +
// "data" and answers false. The caller's dir is left as it is.
bool EnsureDataDir(const QString& dir);

// Apache's log files as a configuration file names them; relative ones are
// joined to its LogsRoot/LogDir. A missing file logs "Config file not found: ".
void GetApacheLogPaths(const QString& confFile, QString& errorLog, QString& accessLog);

// The current version folder of that service exists.
bool PhpFolderExists();
bool RubyFolderExists();
bool NodeJsFolderExists();
bool PythonFolderExists();
bool JavaFolderExists();
bool GoFolderExists();

// Outside the tree.

// $TANDRIL_HOSTS_FILE when set, else /etc/hosts.
QString GetHostsFilePath();
// The login name of the user (password database), else $USER.
QString GetEnvUserName();
// $HOME/.config/robomongo/1.0/robomongo.json, its folder created; "" when
// HOME is empty or not absolute.
QString GetRobomongoConfigPath();
// The cloud-deployment tool's JSON file under $HOME; "" like the above.
QString GetCloudDeployConfigPath();
