<?php
// Drives the webmail's own Sieve reader and writer for the interoperability tests.
//   php webmail_oracle.php <class file> read   < script   -> the rules it reads, as JSON
//   php webmail_oracle.php <class file> write  < rules    -> the script it writes for those rules
require $argv[1];

$input = stream_get_contents(STDIN);
if ($argv[2] === 'read') {
    $script = new rcube_sieve_script($input);
    echo json_encode($script->as_array(), JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
} else {
    $script = new rcube_sieve_script('');
    foreach (json_decode($input, true) as $rule) {
        $script->add_rule($rule);
    }
    echo $script->as_text();
}
