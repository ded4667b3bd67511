# Apache runs PHP through php-cgi with this file when the PHP version has no
# Apache module. Tandril keeps the LoadModule line and the PHP folder up to
# date; every other edit stays.
LoadModule fcgid_module "<<APP>>etc/apache2/modules/mod_fcgid.so"

<IfModule fcgid_module>
    FcgidIPCDir "<<APP>>tmp/fcgid"
    FcgidProcessTableFile "<<APP>>tmp/fcgid/fcgid_shm"
    # php-cgi reads the PHP folder's php.ini, and nothing of the system's.
    FcgidInitialEnv PHPRC "<<PHP>>"
    FcgidInitialEnv PHP_INI_SCAN_DIR ""
    <Files ~ "\.php$">
        Options +ExecCGI
        AddHandler fcgid-script .php
        FcgidWrapper "<<PHP>>/php-cgi" .php
    </Files>
</IfModule>
