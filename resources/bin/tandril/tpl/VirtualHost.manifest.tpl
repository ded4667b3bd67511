# Site of one project, written by Tandril from usr/tpl/VirtualHost.tpl.
# It is written again when its folder goes missing; make a <host>.conf
# beside it to keep a site of your own instead.
Define SITE <<HOSTNAME>>

<VirtualHost *:<<PORT>>>
    DocumentRoot "<<PROJECT_DIR>>"
    ServerName ${SITE}
    ServerAlias *.${SITE}
    <Directory "<<PROJECT_DIR>>">
        AllowOverride All
        Require all granted
    </Directory>
    # Hidden files (.env, .git) stay private; ACME challenges pass.
    RedirectMatch 404 "/\.(?!well-known/)"
</VirtualHost>

UnDefine SITE
