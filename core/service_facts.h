#pragma once

#include <QString>

// What core needs to know of a service without depending on the service
// layer: the service table implements it and installs itself; until then
// every key reads as not installed.
struct TServiceFact {
    bool Usable = false;
    bool Running = false;
    bool SSLEnabled = false;
    int Port = 0;
    int SSLPort = 0;
    QString DocumentRoot;
    QString Dir; // current version folder, trailing "/", empty when none
};

class TServiceFacts {
public:
    virtual ~TServiceFacts() = default;
    // Key is the service key: "apache", "nginx", "php", ...
    virtual TServiceFact Fact(const QString& key) const = 0;
};

const TServiceFacts& ServiceFacts();
void SetServiceFacts(const TServiceFacts* facts);
