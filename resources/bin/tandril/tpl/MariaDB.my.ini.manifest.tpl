[client]
host=127.0.0.1
port=3306

[mysqld]
port=3306
bind-address=127.0.0.1
socket=mysqld.sock
pid-file=mysqld.pid
