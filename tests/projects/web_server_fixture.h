#pragma once

#include "projects/virtual_hosts.h"
#include "services/service.h"

#include <memory>

// A web server object of the given kind ("apache" or "nginx"), made from the
// tree's settings, with the site part of its Init done. Kept apart from the
// service table, so each test has its own.
struct TWebServerFixture {
    explicit TWebServerFixture(const QString& key) {
        const bool nginx = key == "nginx";
        Web = std::make_unique<TWebServer>(nginx ? "Nginx" : "Apache", key, nginx ? "nginx" : "httpd",
                                           nginx ? 8080 : 80, QString(), "conf/server.conf", true);
        Web->ConfDirName = nginx ? "nginx" : "apache2";
        Sites = std::make_unique<TVirtualHosts>(*Web);
        Sites->Init();
    }
    QString SiteFile(const QString& name) const { return Web->GetSitesEnabledDir() + name; }
    std::unique_ptr<TWebServer> Web;
    std::unique_ptr<TVirtualHosts> Sites;
};
