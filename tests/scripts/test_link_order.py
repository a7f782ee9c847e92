"""bench/link_order.py: the link order file made from callgrind profiles."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), '..', '..', 'bench', 'link_order.py')

QML = '_ZN21QmlCacheGeneratedCode33_qt_qml_Kestrune_App_qml_Main_qml17aotBuiltFunctionsE_1'

# Names are compressed after their first use ("(id)" alone); a call's cost line after
# "calls=" is the callee's inclusive cost and must not count for the caller.
PROFILE = f"""# callgrind format
events: Ir
ob=(1) /build/bench/memory_bench
fl=(1) ???
fn=(1) _ZN8kestrune4mainEv
0 5
cob=(2) /usr/lib/libQt6Core.so.6
cfn=(2) _ZN7QObjectC1Ev
calls=1 0
0 1000000
fn=(3) _ZN8kestrune4warmEv
0 50
fn=(4) {QML}
0 20
fn=(5) 0x0000000000001234
0 900
ob=(2)
fn=(2)
0 999999
ob=(1)
fn=(1)
0 10
"""


def run(*profiles, obj='memory_bench', options=()):
    return subprocess.run([sys.executable, SCRIPT, '--object', obj, *options, *profiles],
                          capture_output=True, text=True)


class LinkOrderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.profile = os.path.join(self.dir.name, 'callgrind.out.1')
        with open(self.profile, 'w') as out:
            out.write(PROFILE)

    def tearDown(self):
        self.dir.cleanup()

    def test_own_functions_by_cost_then_their_qml_units(self):
        result = run(self.profile)
        self.assertEqual(result.returncode, 0, result.stderr)
        # warm (50) before the QML function (20) before main (5 + 10, its call not counted);
        # Qt's function and the unnamed address are left out.
        self.assertEqual(result.stdout.split(), [
            '_ZN8kestrune4warmEv',
            QML,
            '_ZN8kestrune4mainEv',
            '_ZN21QmlCacheGeneratedCode33_qt_qml_Kestrune_App_qml_Main_qml7qmlDataE',
        ])

    def test_profiles_are_merged(self):
        second = os.path.join(self.dir.name, 'callgrind.out.2')
        with open(second, 'w') as out:
            out.write('ob=(1) /build/bench/memory_bench\nfn=(1) _ZN8kestrune4mainEv\n0 100\n'
                      'fn=(2) _ZN8kestrune4onlyEv\n0 1\n')
        names = run(self.profile, second).stdout.split()
        self.assertEqual(names[0], '_ZN8kestrune4mainEv')  # 115 over both
        self.assertIn('_ZN8kestrune4onlyEv', names)
        self.assertEqual(len(names), len(set(names)))

    def test_loaded_units_follow_the_traced_ones_once(self):
        units = os.path.join(self.dir.name, 'units.txt')
        main_unit = '_ZN21QmlCacheGeneratedCode33_qt_qml_Kestrune_App_qml_Main_qml7qmlDataE'
        shell_unit = '_ZN21QmlCacheGeneratedCode37_qt_qml_Kestrune_App_qml_AppShell_qml7qmlDataE'
        with open(units, 'w') as out:
            out.write(f'{shell_unit}\n{main_unit}\n\n{shell_unit}\n')
        result = run(self.profile, options=('--units', units))
        self.assertEqual(result.returncode, 0, result.stderr)
        # Main's unit comes from its traced binding; the shell's, loaded only, after it.
        self.assertEqual(result.stdout.split()[-2:], [main_unit, shell_unit])

    @unittest.skipUnless(shutil.which('c++') and shutil.which('nm'), 'needs a C++ compiler and nm')
    def test_start_data_of_the_binary(self):
        source = os.path.join(self.dir.name, 'data.cpp')
        binary = os.path.join(self.dir.name, 'data.o')
        with open(source, 'w') as out:
            out.write('static const char qt_resource_struct[] = "tree";\n'
                      'const char *resourceTree() { return qt_resource_struct; }\n'
                      'extern const char qt_plugin_query_metadata_App[] = "plugin";\n'
                      'struct Keyed { virtual ~Keyed(); };\n'
                      'Keyed::~Keyed() = default;\n'
                      'extern const char unrelatedTable[] = "never read at start";\n')
        subprocess.run(['c++', '-c', '-O1', source, '-o', binary], check=True)
        names = run(self.profile, options=('--binary', binary)).stdout.split()
        # The resource tree, the plugin's metadata and the type name; not the other table.
        for name in ('_ZL18qt_resource_struct', 'qt_plugin_query_metadata_App', '_ZTS5Keyed'):
            self.assertIn(name, names)
        self.assertNotIn('unrelatedTable', names)

    def test_no_function_of_the_object_is_an_error(self):
        result = run(self.profile, obj='kestrune_other')
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('kestrune_other', result.stderr)
        self.assertEqual(result.stdout, '')


if __name__ == '__main__':
    unittest.main()
