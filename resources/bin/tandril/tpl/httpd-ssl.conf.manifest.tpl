# Apache's SSL side, written by Tandril from usr/tpl/httpd-ssl.conf.manifest.tpl
# when it is missing. Switching SSL on or off comments the Listen line in or
# out; the certificate is named by the sites' files.
<IfModule ssl_module>
    Listen <<SSL_PORT>>

    SSLProtocol all -SSLv3 -TLSv1 -TLSv1.1
    SSLHonorCipherOrder on
    SSLPassPhraseDialog builtin
    SSLSessionCache "shmcb:ssl_scache(512000)"
    SSLSessionCacheTimeout 300
</IfModule>
