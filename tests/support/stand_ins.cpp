#include "tests/support/stand_ins.h"

#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

const QString MongoDBStandInVersion = QStringLiteral("mongodb-linux-x86_64-debian12-7.0.5");

bool LayMongoDBStandIn(const TTestTree& tree) {
    return LayProgram(
        tree.Path("bin/mongodb/" + MongoDBStandInVersion + "/bin/mongod"),
        QStringLiteral(TANDRIL_BINARY_DIR "/tests/support/mongod_stand_in/tandril_mongod_stand_in"), false);
}

void WriteMongodTemplate(const TTestTree& tree, int port) {
    tree.Write("usr/tpl/mongod.conf.tpl", QStringLiteral("systemLog:\n"
                                                         "  destination: file\n"
                                                         "  path: /nonexistent/mongod.log\n"
                                                         "storage:\n"
                                                         "  dbPath: /nonexistent/data\n"
                                                         "net:\n"
                                                         "  port: %1\n"
                                                         "  bindIp: 127.0.0.1\n")
                                              .arg(port)
                                              .toUtf8());
}

bool LayMailpitStandIn(const TTestTree& tree, int webPort) {
    qputenv("MP_UI_BIND_ADDR", "127.0.0.1:" + QByteArray::number(webPort));
    return LayProgram(
        tree.Path("bin/mailpit/mailpit-1.21.0/mailpit"),
        QStringLiteral(TANDRIL_BINARY_DIR "/tests/support/mailpit_stand_in/tandril_mailpit_stand_in"), false);
}
