# The local certificate of every Tandril project. Tandril appends the
# projects' host names to [alt_names] below, so that section stays last.

[req]
default_bits = 2048
default_md = sha256
prompt = no
distinguished_name = req_distinguished_name
req_extensions = v3_req

[req_distinguished_name]
CN = tandril
O = Tandril

# A leaf certificate, not an authority: trusted as it is, it vouches only
# for the names below.
[v3_req]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = @alt_names

[alt_names]
DNS.1 = localhost
IP.1 = 127.0.0.1
