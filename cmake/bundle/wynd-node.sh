#!/bin/sh
# Starts the machine's Node with the arguments given (the desktop passes the
# runtime script's path). Node comes from PATH, else /usr/bin/node.
node=$(command -v node 2>/dev/null)
if [ -z "$node" ] && [ -x /usr/bin/node ]; then
  node=/usr/bin/node
fi
if [ -z "$node" ]; then
  echo "wynd-node: Node.js was not found (install the nodejs package)" >&2
  exit 127
fi
exec "$node" "$@"
