# The desktop keyring through QtKeychain.
find_package(Qt6Keychain REQUIRED)
target_link_libraries(ombrel_platform PUBLIC Qt6Keychain::Qt6Keychain)
