#pragma once

#include <QString>

class TTestTree;

// MongoDB and Mailpit have no Debian package: small programs built with the
// tests take their command lines and answer on their ports.

// The version folder the mongod stand-in is laid in.
extern const QString MongoDBStandInVersion;
// Lays the mongod stand-in as the tree's bin/mongodb/<version>/bin/mongod.
bool LayMongoDBStandIn(const TTestTree& tree);
// The user's mongod.conf template, listening on 127.0.0.1:port (the start
// routine fills in the data and log paths).
void WriteMongodTemplate(const TTestTree& tree, int port);

// Lays the Mailpit stand-in as the tree's bin/mailpit/<version>/mailpit. Its
// web interface listens on 127.0.0.1:webPort (MP_UI_BIND_ADDR, set here for
// the children of this process) instead of 8025, which may be taken.
bool LayMailpitStandIn(const TTestTree& tree, int webPort);
